#pragma once

#include "Platform/Errors.hpp"
#include "Web/AotLeanSerializationContext.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

template <nm::LeanContractRecord T> std::optional<T> Lean(std::string_view json)
{
    return nm::AotLeanSerializationContext::Default().Deserialize<T>(json);
}

template <nm::LeanContractRecord T> std::string LeanWritten(const T& record)
{
    return nm::AotLeanSerializationContext::Default().Serialize(record);
}

// The text of the JsonError that reading the text as T throws; a test failure when it reads.
template <nm::LeanContractRecord T> std::string LeanError(std::string_view json)
{
    try {
        Lean<T>(json);
    } catch (const nm::JsonError& error) {
        return error.what();
    }
    ADD_FAILURE() << "accepted: " << json;
    return {};
}
