#pragma once

#include "Platform/Json/AsciiCase.hpp"
#include "Platform/Json/JsonValueTraits.hpp"

#include <algorithm>
#include <concepts>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace nm {

// One member of a record's table: its JSON name and how its value is read and written.
template <class R> struct JsonField {
    std::string_view Name;
    bool Required;
    void (*Read)(R& record, const JsonNode& value, const JsonReadContext& context);
    void (*Write)(const R& record, JsonWriter& writer);
};

template <class M> struct JsonMemberPointer;

template <class R, class T> struct JsonMemberPointer<T R::*> {
    using Record = R;
    using Value = T;
};

// The table entry for a data member: Field<&Record::Member>("json name"), optionally with a
// converter that reads and writes the member's value in place of the standard rules.
template <auto Member, class Converter = JsonValueTraits<typename JsonMemberPointer<decltype(Member)>::Value>>
constexpr JsonField<typename JsonMemberPointer<decltype(Member)>::Record> Field(std::string_view name,
                                                                                bool required = false)
{
    using R = typename JsonMemberPointer<decltype(Member)>::Record;
    return JsonField<R>{name, required,
                        [](R& record, const JsonNode& value, const JsonReadContext& context) {
                            record.*Member = Converter::Read(value, context);
                        },
                        [](const R& record, JsonWriter& writer) { Converter::Write(writer, record.*Member); }};
}

// A record's member table, in declaration order (the order of the written form). Reading starts
// from a default-constructed record and takes the object's members in document order: a name that
// matches a table entry without regard to ASCII letter case sets that member (a repeated member is
// read again and the later value stands); any other name is refused or skipped by the contract's
// rule. A required entry that no member matched fails the read.
template <class R> class JsonRecordTable {
public:
    JsonRecordTable(std::string_view recordName, std::initializer_list<JsonField<R>> fields)
        : recordName(recordName), fields(fields)
    {
    }

    R Read(const JsonNode& node, const JsonReadContext& context) const
    {
        if (node.GetKind() != JsonNode::Kind::Object) context.Mismatch("an object for " + recordName, node);
        R record{};
        for (const JsonMember& member : node.Members()) {
            const JsonField<R>* field = Find(member.Name);
            if (field) {
                field->Read(record, member.Value, context.Member(member.Name));
            } else if (context.Undeclared() == JsonUndeclared::Refuse) {
                context.Fail("property '" + member.Name + "' is not declared by " + recordName);
            }
        }
        for (const JsonField<R>& field : fields) {
            if (field.Required && !HasMember(node, field.Name)) {
                context.Fail("required property '" + std::string(field.Name) + "' of " + recordName + " is missing");
            }
        }
        return record;
    }

    void Write(JsonWriter& writer, const R& record) const
    {
        writer.StartObject();
        for (const JsonField<R>& field : fields) {
            writer.PropertyName(field.Name);
            field.Write(record, writer);
        }
        writer.EndObject();
    }

private:
    const JsonField<R>* Find(std::string_view name) const
    {
        const auto it =
            std::ranges::find_if(fields, [&](const JsonField<R>& f) { return EqualsIgnoreAsciiCase(f.Name, name); });
        return it == fields.end() ? nullptr : &*it;
    }

    static bool HasMember(const JsonNode& node, std::string_view name)
    {
        return std::ranges::any_of(node.Members(),
                                   [&](const JsonMember& member) { return EqualsIgnoreAsciiCase(member.Name, name); });
    }

    std::string recordName;
    std::vector<JsonField<R>> fields;
};

// A record: a type that carries `static const JsonRecordTable<R>& JsonTable()`.
template <class R>
concept JsonRecord = requires
{
    {
        R::JsonTable()
        } -> std::same_as<const JsonRecordTable<R>&>;
};

template <JsonRecord R> struct JsonValueTraits<R> {
    static R Read(const JsonNode& node, const JsonReadContext& context) { return R::JsonTable().Read(node, context); }
    static void Write(JsonWriter& writer, const R& record) { R::JsonTable().Write(writer, record); }
};

} // namespace nm
