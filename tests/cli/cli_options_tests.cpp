// The headless program's command line, read without starting it.
#include <gtest/gtest.h>

#include <cstring>

#include "cli/cli_options.h"
#include "cli/publish_options.h"
#include "platform/text.h"

namespace fw {
namespace {

// What a command line gives, in a form that one comparison checks whole.
std::string Summary(const TCliParse& p) {
  // When parsing fails, only the message is returned, so an error case checks the message and
  // nothing else. The "error: " start keeps it apart from a successful summary, which always
  // begins with "folder=".
  if (!p.error.empty()) return "error: " + Utf16ToUtf8(p.error);
  const TCliOptions& o = p.options;
  // Folder, Include and Exclude are always written, even when empty. That is why help and version
  // read without a folder show "folder= " and the defaults still show "include=*
  // exclude=*.zip;*.rar".
  std::string s = "folder=" + Utf16ToUtf8(o.Folder) + " include=" + Utf16ToUtf8(o.Include) +
                  " exclude=" + Utf16ToUtf8(o.Exclude);
  // Each folder after the first is appended in the order read, marked with "+". For example, "/a
  // -j /b -- -c" gives "+folder=/b +folder=-c", because after "--" the word "-c" is read as a
  // folder.
  for (const auto& more : o.MoreFolders)
    s += " +folder=" + Utf16ToUtf8(more);
  // Every part from here on is written only when it departs from the default. So an absent word
  // means the default, and a case only has to spell out what it changed.
  if (!o.Subdirectories) s += " no-subdirs";
  // These three are optionals, so presence is tested rather than content. An explicitly empty
  // value would still write "log=", while an unset one writes nothing.
  if (o.LogFile) s += " log=" + Utf16ToUtf8(*o.LogFile);
  if (o.DateTimeFormat) s += " format=" + Utf16ToUtf8(*o.DateTimeFormat);
  if (o.ActionsFile) s += " actions=" + Utf16ToUtf8(*o.ActionsFile);
  if (o.Json) s += " json";
  if (o.Quiet) s += " quiet";
  // A set equal to All() writes nothing, so any narrowing by --event shows up. For example, "-e
  // Removed --event=RenamedOld,modified" holds ordinals 1, 2 and 3 and writes "events=RMO".
  if (!(o.Events == TWatchActions::All())) {
    // In the order of the ordinals: Added, Removed, Modified, RenamedOld, RenamedNew.
    const char* kinds[] = {"A", "R", "M", "O", "N"};
    s += " events=";
    // The bound 5 and the five letters in kinds must stay in step, since the letter is picked by
    // ordinal.
    for (int ordinal = 0; ordinal < 5; ++ordinal) {
      // Letters come out in ordinal order, not in the order the kinds were named. So " ADDED ,
      // renamednew" gives "AN".
      if (o.Events.HasOrdinal(ordinal)) s += kinds[ordinal];
    }
  }
  if (o.Once) s += " once";
  // TimeoutMs holds milliseconds even though the command line takes seconds. "-t 2" shows
  // "timeout=2000ms", "0.25" shows "250ms", and "1.0009" shows "1000ms" because the digits past
  // milliseconds are dropped.
  if (o.TimeoutMs) s += " timeout=" + std::to_string(*o.TimeoutMs) + "ms";
  // Only iso and epoch are written. Any other form, such as the local one named in the --time
  // error message, leaves no word.
  if (o.Time == TTimeForm::Iso) s += " time=iso";
  if (o.Time == TTimeForm::Epoch) s += " time=epoch";
  if (o.Null) s += " null";
  if (o.Kinds) s += " kinds";
  // Presence of the optional is tested, not its value, so "--debounce=0" still writes
  // "debounce=0ms".
  if (o.DebounceMs) s += " debounce=" + std::to_string(*o.DebounceMs) + "ms";
  if (o.MaxActions) s += " max-actions=" + std::to_string(*o.MaxActions);
  // Each Exec word goes in brackets so that empty words and words with blanks stay visible.
  // "--exec=a b" gives one word, "exec[a b]", and a trailing "" gives "exec[]".
  for (const auto& word : o.Exec)
    s += " exec[" + Utf16ToUtf8(word) + "]";
  // Only the two named backends are written, so "--backend auto" leaves the summary as it is with
  // no --backend at all.
  if (o.Backend == TSourceKind::Inotify) s += " backend=inotify";
  if (o.Backend == TSourceKind::Fanotify) s += " backend=fanotify";
  // The URL is written as given. The spool limit is written in bytes, so "64k" shows
  // "spool-max=65536". The password file has no word here, so its case only shows that it is
  // accepted.
  if (o.Publish) s += " publish=" + Utf16ToUtf8(*o.Publish);
  if (o.PublishSpoolMax) s += " spool-max=" + std::to_string(*o.PublishSpoolMax);
  if (o.Help) s += " help";
  if (o.Version) s += " version";
  return s;
}

// One table row. name becomes the gtest parameter name through the lambda at the end of the
// instantiation, so it must be unique and use only letters, digits and underscores.
struct ArgsCase {
  const char* name;
  // The words after the program's own name. The first word is itself read, as "defaults" shows
  // with {u"/data"}.
  std::vector<std::u16string> args;
  // Either the whole summary, or a beginning that ends in "...".
  std::string expected;
};

// The fixture has no state of its own; every case comes from the table below.
class CommandLine : public testing::TestWithParam<ArgsCase> {};

// An expected text that ends in "..." is the beginning of what is read.
TEST_P(CommandLine, ReadsAsExpected) {
  // Each case is parsed in full and reduced to one string, so a single comparison covers every
  // option at once.
  const std::string summary = Summary(ParseCliArguments(GetParam().args));
  const std::string& expected = GetParam().expected;
  // With "..." the three dots are cut from the expected text, and the same number of characters is
  // taken from the summary. If the summary is shorter, substr returns all of it, which then
  // differs, so a short result still fails. The summary is printed in full on failure.
  if (expected.ends_with("...")) {
    EXPECT_EQ(summary.substr(0, expected.size() - 3), expected.substr(0, expected.size() - 3))
        << summary;
  } else {
    EXPECT_EQ(summary, expected);
  }
}

// Cases are named "Table/CommandLine.ReadsAsExpected/<name>", so one row can be run alone with a
// gtest filter.
INSTANTIATE_TEST_SUITE_P(
    Table, CommandLine,
    testing::Values(
        ArgsCase{"defaults", {u"/data"}, "folder=/data include=* exclude=*.zip;*.rar"},
        ArgsCase{
            "every_option",
            {u"--include", u"*.txt", u"--exclude", u"", u"--no-subdirs", u"--log", u"l.csv",
             u"--datetime-format", u"hh:nn", u"--actions", u"a.csv", u"--json", u"--quiet", u"/d"},
            "folder=/d include=*.txt exclude= no-subdirs log=l.csv format=hh:nn "
            "actions=a.csv json quiet"},
        ArgsCase{"folder_anywhere",
                 {u"--json", u"/d", u"--no-subdirs"},
                 "folder=/d include=* exclude=*.zip;*.rar no-subdirs json"},
        ArgsCase{"a_value_that_looks_like_an_option",
                 {u"--include", u"--json", u"/d"},
                 "folder=/d include=--json exclude=*.zip;*.rar"},
        ArgsCase{"a_lone_dash_is_a_folder", {u"-"}, "folder=- include=* exclude=*.zip;*.rar"},
        ArgsCase{"help_needs_no_folder", {u"-h"}, "folder= include=* exclude=*.zip;*.rar help"},
        ArgsCase{"version_needs_no_folder",
                 {u"--version"},
                 "folder= include=* exclude=*.zip;*.rar version"},
        ArgsCase{"no_folder", {u"--json"}, "error: no folder given"},
        ArgsCase{"nothing", {}, "error: no folder given"},
        ArgsCase{"several_folders_before_and_after_options",
                 {u"/a", u"-j", u"/b", u"--", u"-c"},
                 "folder=/a include=* exclude=*.zip;*.rar +folder=/b +folder=-c json"},
        ArgsCase{"unknown_option", {u"/a", u"--recursive"}, "error: unknown option --recursive"},
        ArgsCase{"value_missing", {u"/a", u"--log"}, "error: option --log needs a value"},
        // GNU forms: a value attached with "=" or to a short option, switches combined, "--"
        // before a folder that starts with "-".
        ArgsCase{"long_value_after_equals",
                 {u"--exclude=*.tmp;a=b", u"--include=", u"/d", u"--log=l.csv"},
                 "folder=/d include= exclude=*.tmp;a=b log=l.csv"},
        ArgsCase{"short_forms",
                 {u"-x", u"*.tmp", u"-i*.txt", u"-n", u"-q", u"-j", u"-1", u"-t", u"2", u"/d"},
                 "folder=/d include=*.txt exclude=*.tmp no-subdirs json quiet once "
                 "timeout=2000ms"},
        ArgsCase{"switches_combined_the_last_with_its_value",
                 {u"-nq1t5", u"/d", u"-0ke", u"added"},
                 "folder=/d include=* exclude=*.zip;*.rar no-subdirs quiet events=A once "
                 "timeout=5000ms null kinds"},
        ArgsCase{
            "kinds_long", {u"/d", u"--kinds"}, "folder=/d include=* exclude=*.zip;*.rar kinds"},
        ArgsCase{"double_dash_ends_the_options",
                 {u"-q", u"--", u"-x"},
                 "folder=-x include=* exclude=*.zip;*.rar quiet"},
        ArgsCase{"double_dash_after_the_folder",
                 {u"/d", u"--", u"--json"},
                 "folder=/d include=* exclude=*.zip;*.rar +folder=--json"},
        ArgsCase{"a_switch_takes_no_value",
                 {u"/d", u"--json=yes"},
                 "error: option --json takes no value"},
        ArgsCase{"short_value_missing", {u"/d", u"-t"}, "error: option -t needs a value"},
        ArgsCase{"near_miss_named",
                 {u"/d", u"--exlude", u"*.o"},
                 "error: unknown option --exlude (did you mean --exclude?)"},
        ArgsCase{"beginning_named",
                 {u"/d", u"--since"},
                 "error: unknown option --since (did you mean --since-last-run?)"},
        ArgsCase{"near_miss_with_a_value_named",
                 {u"/d", u"--timout=3"},
                 "error: unknown option --timout (did you mean --timeout?)"},
        ArgsCase{"one_dash_long_option_named",
                 {u"/d", u"-exclude", u"*.o"},
                 "error: unknown option -exclude (did you mean --exclude?)"},
        ArgsCase{"unknown_short_in_a_row", {u"/d", u"-nzq"}, "error: unknown option -z in -nzq"},
        // --event: names in any letter case, blanks around them; a further --event adds.
        ArgsCase{"event_kinds",
                 {u"/d", u"--event", u" ADDED , renamednew"},
                 "folder=/d include=* exclude=*.zip;*.rar events=AN"},
        ArgsCase{"events_add_up",
                 {u"/d", u"-e", u"Removed", u"--event=RenamedOld,modified"},
                 "folder=/d include=* exclude=*.zip;*.rar events=RMO"},
        ArgsCase{"event_unknown",
                 {u"/d", u"-e", u"added,Created"},
                 "error: option --event: unknown event kind in \"added,Created\"; the kinds are "
                 "Added, Modified, Removed, RenamedOld and RenamedNew, separated by \",\""},
        ArgsCase{"event_empty", {u"/d", u"-e", u"added,"}, "error: option --event: unknown..."},
        // --timeout: seconds greater than 0, milliseconds at most.
        ArgsCase{"timeout_fraction",
                 {u"/d", u"--timeout", u"0.25"},
                 "folder=/d include=* exclude=*.zip;*.rar timeout=250ms"},
        ArgsCase{"timeout_beyond_milliseconds",
                 {u"/d", u"-t", u"1.0009"},
                 "folder=/d include=* exclude=*.zip;*.rar timeout=1000ms"},
        ArgsCase{"timeout_point_only",
                 {u"/d", u"-t", u".5"},
                 "folder=/d include=* exclude=*.zip;*.rar timeout=500ms"},
        ArgsCase{"timeout_zero",
                 {u"/d", u"-t", u"0.0001"},
                 "error: option --timeout: \"0.0001\" is not a number of seconds greater than 0 "
                 "(such as 30 or 0.5)"},
        ArgsCase{
            "timeout_not_a_number", {u"/d", u"-t", u"1s"}, "error: option --timeout: \"1s\"..."},
        ArgsCase{"timeout_negative", {u"/d", u"-t", u"-1"}, "error: option --timeout: \"-1\"..."},
        ArgsCase{"timeout_dot", {u"/d", u"-t", u"."}, "error: option --timeout: \".\"..."},
        ArgsCase{"timeout_too_long",
                 {u"/d", u"-t", u"1234567890"},
                 "error: option --timeout: \"1234567890\"..."},
        // --time and --null.
        ArgsCase{"time_iso",
                 {u"/d", u"--time", u"iso"},
                 "folder=/d include=* exclude=*.zip;*.rar time=iso"},
        ArgsCase{"time_epoch_any_case",
                 {u"/d", u"--time=Epoch"},
                 "folder=/d include=* exclude=*.zip;*.rar time=epoch"},
        ArgsCase{"time_unknown",
                 {u"/d", u"--time", u"utc"},
                 "error: option --time: \"utc\" is none of local, iso and epoch"},
        // --backend.
        ArgsCase{"backend_fanotify",
                 {u"/d", u"--backend", u"fanotify"},
                 "folder=/d include=* exclude=*.zip;*.rar backend=fanotify"},
        ArgsCase{"backend_inotify_any_case",
                 {u"/d", u"--backend=INotify"},
                 "folder=/d include=* exclude=*.zip;*.rar backend=inotify"},
        ArgsCase{"backend_auto",
                 {u"/d", u"--backend", u"auto"},
                 "folder=/d include=* exclude=*.zip;*.rar"},
        ArgsCase{"backend_unknown",
                 {u"/d", u"--backend", u"kqueue"},
                 "error: option --backend: \"kqueue\" is none of auto, inotify and fanotify"},
        ArgsCase{"null_with_json", {u"/d", u"-0j"}, "error: --null cannot be used with --json..."},
        // A strftime format is refused, with the format language named; quoted it is text.
        ArgsCase{"strftime_refused",
                 {u"/d", u"--datetime-format", u"yyyy %H:%M"},
                 "error: option --datetime-format: %H is strftime's; the time is written in the "
                 "program's format language, such as \"yyyy-mm-dd hh:nn:ss\"..."},
        ArgsCase{"strftime_flag_refused",
                 {u"/d", u"--datetime-format=%-d"},
                 "error: option --datetime-format: %-d is strftime's..."},
        // --exec takes the rest of the command line as it is, options and "--" among it.
        ArgsCase{"exec_takes_the_rest",
                 {u"/d", u"-q", u"--exec", u"make", u"-j", u"--", u"--exec", u""},
                 "folder=/d include=* exclude=*.zip;*.rar quiet exec[make] exec[-j] exec[--] "
                 "exec[--exec] exec[]"},
        ArgsCase{"exec_with_equals_and_debounce",
                 {u"--debounce=0", u"/d", u"--exec=a b"},
                 "folder=/d include=* exclude=*.zip;*.rar debounce=0ms exec[a b]"},
        ArgsCase{"exec_without_a_command",
                 {u"/d", u"--exec"},
                 "error: option --exec needs a command: --exec CMD [ARGS...], the last option"},
        ArgsCase{
            "exec_with_an_empty_command", {u"/d", u"--exec="}, "error: option --exec needs..."},
        ArgsCase{"exec_before_the_folder", {u"--exec", u"make", u"/d"}, "error: no folder given"},
        ArgsCase{"debounce_and_cap_with_actions",
                 {u"/d", u"--actions", u"a.csv", u"--debounce", u"250", u"--max-actions=3"},
                 "folder=/d include=* exclude=*.zip;*.rar actions=a.csv debounce=250ms "
                 "max-actions=3"},
        ArgsCase{"debounce_alone",
                 {u"/d", u"--debounce", u"250"},
                 "error: --debounce needs --actions or --exec: it holds back what they start"},
        ArgsCase{"cap_with_exec_only",
                 {u"/d", u"--max-actions", u"2", u"--exec", u"make"},
                 "error: --max-actions needs --actions: it limits the action programs running "
                 "at once"},
        ArgsCase{"debounce_not_a_number",
                 {u"/d", u"--debounce", u"0.5"},
                 "error: option --debounce: \"0.5\" is not a number of milliseconds from 0 to "
                 "86400000"},
        ArgsCase{"debounce_too_long",
                 {u"/d", u"--debounce", u"86400001"},
                 "error: option --debounce: \"86400001\"..."},
        ArgsCase{
            "debounce_negative", {u"/d", u"--debounce=-1"}, "error: option --debounce: \"-1\"..."},
        ArgsCase{"cap_zero",
                 {u"/d", u"--max-actions", u"0"},
                 "error: option --max-actions: \"0\" is not a number of programs from 1 to 1000"},
        ArgsCase{"cap_empty", {u"/d", u"--max-actions="}, "error: option --max-actions: \"\"..."},
        ArgsCase{"exec_misspelt",
                 {u"/d", u"--exex", u"make"},
                 "error: unknown option --exex (did you mean --exec?)"},
        ArgsCase{"publish_with_its_options",
                 {u"/d", u"--publish=mqtt://u@h/p", u"--publish-spool-max", u"64k",
                  u"--publish-password-file", u"/pw"},
                 "folder=/d include=* exclude=*.zip;*.rar publish=mqtt://u@h/p spool-max=65536"},
        ArgsCase{"publish_bad_url",
                 {u"/d", u"--publish", u"http://h/p"},
                 "error: option --publish: the scheme \"http\" is neither mqtt nor mqtts"},
        ArgsCase{"publish_option_alone",
                 {u"/d", u"--publish-spool", u"/s"},
                 "error: the --publish-... options need --publish: they say how it publishes"},
        ArgsCase{"spool_max_too_small",
                 {u"/d", u"--publish", u"mqtt://h/p", u"--publish-spool-max", u"100"},
                 "error: option --publish-spool-max: \"100\" is not a size from 1K to 1024G..."},
        ArgsCase{"percent_in_quotes_or_alone_is_text",
                 {u"/d", u"--datetime-format", u"'%Y' \"%d\" 50% hh"},
                 "folder=/d include=* exclude=*.zip;*.rar format='%Y' \"%d\" 50% hh"}),
    [](const auto& p) { return std::string(p.param.name); });

// The broker's URL of --publish: what it names, and a clear reason for what it refuses.
TEST(PublishUrl, ReadsGoodUrlsAndSaysWhatIsWrongWithOthers) {
  // Each expected text is compared only over its own length. This lets a full success line and
  // just the beginning of an error message share one field.
  struct Case {
    const char16_t* url;
    const char* expected;  // "tls user host port prefix", or the error's beginning
  } cases[] = {
      {u"mqtt://broker.example/fleet", "- - broker.example 1883 fleet"},
      {u"MQTTS://ops@10.0.0.5:8884/a/b/c", "tls ops 10.0.0.5 8884 a/b/c"},
      {u"mqtts://[fd00::1]/x", "tls - fd00::1 8883 x"},
      {u"mqtt://a@b@h/p", "- a@b h 1883 p"},
      {u"mqtt://user:secret@h/p", "error: a password is never given in the URL"},
      {u"tcp://h/p", "error: the scheme \"tcp\" is neither mqtt nor mqtts"},
      {u"h:1883/p", "error: not a URL"},
      {u"mqtt://h", "error: no topic prefix"},
      {u"mqtt://h/", "error: the topic prefix after the host is empty"},
      {u"mqtt:///p", "error: the host is empty"},
      {u"mqtt://@h/p", "error: the user name before @ is empty"},
      {u"mqtt://h:0/p", "error: the port \"0\" is not a number from 1 to 65535"},
      {u"mqtt://h:65536/p", "error: the port \"65536\""},
      {u"mqtt://h:/p", "error: the port is empty"},
      {u"mqtt://h:8x/p", "error: the port \"8x\""},
      {u"mqtt://[fd00::1/p", "error: the IPv6 address has no closing ]"},
      {u"mqtt://h o/p", "error: the host \"h o\" is not a host name or address"},
      {u"mqtt://h/a//b", "error: the topic prefix \"a//b\" has an empty level"},
      {u"mqtt://h/a/", "error: the topic prefix \"a/\" has an empty level"},
      {u"mqtt://h/a/#", "error: the topic prefix \"a/#\" holds a wildcard"},
      {u"mqtt://h/+/x", "error: the topic prefix \"+/x\" holds a wildcard"},
      {u"mqtt://h/a\tb", "error: the topic prefix holds a control character"},
      {u"mqtt://h/a?retain=1", "error: the URL has a query"},
  };
  for (const auto& c : cases) {
    // A fresh error string for each case, so a message left by an earlier URL cannot show up in a
    // later one.
    std::u16string error;
    const auto t = ParsePublishUrl(c.url, error);
    // got starts as the error text and is replaced only when parsing succeeds. A success expected
    // as an error, or the reverse, therefore differs in the first word.
    std::string got = "error: " + Utf16ToUtf8(error);
    if (t) {
      got = std::string(t->Tls ? "tls " : "- ") + (t->User.empty() ? "-" : t->User) + " " +
            t->Host + " " + std::to_string(t->Port) + " " + t->Prefix;
    }
    // If got is shorter than the expected text, substr returns all of it and the check fails. The
    // URL is printed so a failing row can be found.
    EXPECT_EQ(got.substr(0, std::strlen(c.expected)), c.expected) << Utf16ToUtf8(c.url);
  }
}

// Units are binary, so k, K and KiB all mean 1024, M means 2^20 and G means 2^30. The accepted
// range runs from 1K to 1024G, both ends included: "1024" and "1024G" pass, while "1023" and
// "1025G" are refused. Blanks, signs, a bare unit, an unknown unit and a number too large to hold
// are refused as well.
TEST(PublishUrl, ReadsSizesInBinaryUnits) {
  // A 0 in this table means the text is refused. No accepted size can be 0, because the smallest
  // is 1024.
  const std::pair<const char16_t*, std::uint64_t> cases[] = {{u"1024", 1024},
                                                             {u"4k", 4096},
                                                             {u"4KiB", 4096},
                                                             {u"256M", 256ULL << 20},
                                                             {u"1g", 1ULL << 30},
                                                             {u"1024G", 1ULL << 40},
                                                             {u"1023", 0},
                                                             {u"1025G", 0},
                                                             {u"", 0},
                                                             {u"M", 0},
                                                             {u"5T", 0},
                                                             {u"-4K", 0},
                                                             {u"4 K", 0},
                                                             {u"99999999999999999999", 0}};
  // A refusal is an empty optional, which value_or turns into 0 to match the table. The text is
  // printed when a row fails.
  for (const auto& [text, bytes] : cases)
    EXPECT_EQ(ParseByteSize(text).value_or(0), bytes) << Utf16ToUtf8(text);
}

}  // namespace
}  // namespace fw
