/*
 * Maps the forum API's JSON keys onto ForumMessage's members through a table built once.
 * "written_at" is read and written through ForumDateTimeConverter, and every other field through
 * its member's own type.
 */
#include "Service/Model/ForumMessage.hpp"

#include "Platform/Json/JsonRecord.hpp"
#include "Service/Forum/ForumDateTimeConverter.hpp"

namespace nm {

const JsonRecordTable<ForumMessage>& ForumMessage::JsonTable()
{
    // A function-local static is initialised once, even when first called from several threads,
    // and lives for the rest of the run.
    static const JsonRecordTable<ForumMessage> table(
        "ForumMessage", {
                            Field<&ForumMessage::Id>("mess_id"),
                            Field<&ForumMessage::Title>("titel"),
                            Field<&ForumMessage::Subtitle>("subtitel"),
                            Field<&ForumMessage::Sender>("sender"),
                            Field<&ForumMessage::Slug>("slug"),
                            Field<&ForumMessage::WrittenAt, ForumDateTimeConverter>("written_at"),
                            Field<&ForumMessage::ForumId>("foren_id"),
                            Field<&ForumMessage::Body>("body"),
                            Field<&ForumMessage::HtmlBody>("html_body"),
                        });
    return table;
}

} // namespace nm
