/*
 * Builds the fields of one systemd journal entry for a listed change as "NAME=value" byte strings,
 * the fixed ones first and the process fields last.
 */
#include "cli/cli_journal.h"

#include "platform/text.h"

namespace fw {
namespace {

std::string Field(std::string_view name, std::u16string_view value) {
  std::string field(name);
  field += '=';
  AppendUtf16AsUtf8(value, field);  // names' bytes that are not UTF-8 come back as they were
  return field;
}

}  // namespace

std::vector<std::string> JournalFields(const TChangeRow& row, const std::u16string& folder,
                                       std::string_view line, bool who) {
  std::vector<std::string> fields;
  // Seven fields are always added and two more with `who`, hence nine.
  fields.reserve(9);
  fields.push_back("MESSAGE=" + std::string(line));
  fields.emplace_back("PRIORITY=6");
  fields.emplace_back("SYSLOG_IDENTIFIER=foldwatch-cli");
  fields.push_back(Field("FOLDWATCH_EVENT", EventTextOf(row.Action)));
  fields.push_back(Field("FOLDWATCH_PATH", row.FullPath));
  fields.emplace_back(row.Inferred ? "FOLDWATCH_INFERRED=1" : "FOLDWATCH_INFERRED=0");
  fields.push_back(Field("FOLDWATCH_FOLDER", folder));
  // A Pid of 0 means the process is not known; then neither process field is added, even with
  // `who`.
  if (who && row.Who.Pid != 0) {
    fields.push_back("FOLDWATCH_PID=" + std::to_string(row.Who.Pid));
    fields.push_back("FOLDWATCH_PROCESS=" + std::string(row.Who.NameBytes()));
  }
  return fields;
}

}  // namespace fw
