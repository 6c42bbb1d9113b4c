// options_test.cpp - the option table as the parser reads it and as --help
// and the manual page tell it: every option that --help shows is taken and
// listed in the manual, each number's range and default are the ones that
// --help states, each value lands where it belongs, and every check that
// spans options refuses what does not fit, tasks included.
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "options.h"

namespace nox::logserver {
namespace {

// Parses `arguments` (after the program's name) into `options`.
bool parse(const std::vector<std::string>& arguments, Options& options, std::string& error) {
  // The vector holds pointers into the strings of `arguments`, so those must stay alive while the
  // parser runs. No null entry ends it: the parser is told where to stop by the count alone.
  std::vector<const char*> argv = {"logserver"};
  for (const std::string& argument : arguments) {
    argv.push_back(argument.c_str());
  }
  return parseOptions(static_cast<int>(argv.size()), argv.data(), options, error);
}

// What --help tells of one option.
struct ShownOption {
  // Kept with its leading dashes, so that it can go back to the parser and into the tables of this
  // test as it stands.
  std::string name;
  bool takesValue = false;
  std::string text;  // its help and facts, on one line
};

// The options in --help, read off its text: a heading line starts with
// two spaces and "--"; the lines below it, up to the next heading or blank
// line, are its text.
std::vector<ShownOption> shownOptions() {
  std::vector<ShownOption> shown;
  const std::string usage = usageText();
  std::size_t at = 0;
  bool inOption = false;
  while (at < usage.size()) {
    // On a last line without a newline `end` is npos: substr then takes the rest of the text, and
    // `at` moves to its end, which stops the loop.
    const std::size_t end = usage.find('\n', at);
    const std::string line = usage.substr(at, end - at);
    at = end == std::string::npos ? usage.size() : end + 1;
    if (line.compare(0, 4, "  --") == 0) {
      ShownOption option;
      // The search starts after the two leading spaces, which would otherwise be found first.
      const std::size_t nameEnd = line.find(' ', 2);
      option.name = line.substr(2, nameEnd - 2);
      // One space and then a word means a value, two spaces mean a flag. In "  --keep N  text" the
      // name ends at 8 and position 9 holds 'N', so the option takes a value.
      option.takesValue = nameEnd != std::string::npos && line[nameEnd + 1] != ' ';
      // Skips the value, or the gap after a flag, and then the padding. In "  --keep N  text" the
      // search from 9 finds the space at 10, and the text starts at 12. A heading with nothing
      // after its value gives npos, hence an empty text.
      const std::size_t text = line.find_first_not_of(' ', line.find(' ', nameEnd + 1));
      option.text = text == std::string::npos ? "" : line.substr(text);
      shown.push_back(option);
      inOption = true;
    } else if (line.empty() || line[0] != ' ') {
      // Indented lines in later sections of the help must not be added to the last option, so they
      // are ignored until another heading comes.
      inOption = false;
    } else if (inOption) {
      // Joined with a single space, so that statedRange and the search for "default: " still find
      // phrases that the help breaks across two lines.
      shown.back().text += " " + line.substr(line.find_first_not_of(' '));
    }
  }
  return shown;
}

// A value that each option that takes text accepts here.
const std::map<std::string, std::string> kTextValues = {
    {"--out", "lines.log"},
    {"--pid-file", "logserver.pid"},
#if defined(_WIN32)
    {"--pipe-access", "D:(A;;GW;;;AU)"},
#endif
    {"--format", "json"},
    {"--syslog", "udp://127.0.0.1:514"},
    {"--facility", "local3"},
};

// What an option needs beside it to be taken.
std::vector<std::string> prerequisites(const std::string& name) {
  // The parser refuses --max-bytes without --out, and --keep without --max-bytes, so --keep needs
  // both.
  if (name == "--max-bytes") {
    return {"--out", "x"};
  }
  if (name == "--keep") {
    return {"--out", "x", "--max-bytes", "1"};
  }
  return {};
}

// The range that --help states in `text`: "a number of UNIT from A to B",
// "... from A up" or "a number, 32-bit signed". False when none.
bool statedRange(const std::string& text, long long& minimum, long long& maximum, bool& bounded) {
  // This wording has no " from A to B" in it, so it is handled before the search for one.
  if (text.find("a number, 32-bit signed") != std::string::npos) {
    minimum = INT32_MIN;
    maximum = INT32_MAX;
    bounded = true;
    return true;
  }
  // When "(a number" is missing, the inner find gives npos and the outer one then finds nothing
  // either. Starting there also passes over a " from " in the prose before the facts.
  const std::size_t from = text.find(" from ", text.find("(a number"));
  if (text.find("(a number") == std::string::npos || from == std::string::npos) {
    return false;
  }
  // Becomes the count of characters that stoll read, which tells where the words after the minimum
  // begin.
  std::size_t used = 0;
  // The 6 is the length of " from ". For "(a number from 1 to 10)" this reads 1 with `used` 1, the
  // rest is " to 10)", and stoll reads 10 from it, stopping at the bracket.
  minimum = std::stoll(text.substr(from + 6), &used);
  const std::string rest = text.substr(from + 6 + used);
  bounded = rest.compare(0, 4, " to ") == 0;
  // Without an upper bound the 0 is only a filler: callers must look at `bounded` before they use
  // `maximum`.
  maximum = bounded ? std::stoll(rest.substr(4)) : 0;
  return true;
}

bool isNumberOption(const ShownOption& option) {
  // Left unset because statedRange only writes to them, and just its result is used here.
  long long minimum, maximum;
  bool bounded;
  return statedRange(option.text, minimum, maximum, bounded);
}

// Takes the options from the help text itself, so a new one is tested as soon as it is shown
// there. Each is looked up in the manual and then parsed with its prerequisites and one acceptable
// value: the stated minimum for a number, the entry in kTextValues for text.
TEST(Options, EveryOptionThatHelpShowsIsTakenAndListedInTheManual) {
  const std::vector<ShownOption> shown = shownOptions();
  // Guards the loop below, which would pass without testing anything if the layout of the help
  // changed and shownOptions found no headings.
  ASSERT_GE(shown.size(), 20u);
  const std::string manual = manualPage();
  std::size_t textOptions = 0;
  for (const ShownOption& option : shown) {
    SCOPED_TRACE(option.name);
    std::string roffName;
    for (char c : option.name) {
      // Roff writes a minus sign as an escaped hyphen, so both dashes of a name, and any inside
      // it, need the backslash in the text searched for.
      roffName += c == '-' ? std::string("\\-") : std::string(1, c);
    }
    EXPECT_NE(manual.find(".TP\n\\fB" + roffName + "\\fR"), std::string::npos);
    std::vector<std::string> arguments = prerequisites(option.name);
    arguments.push_back(option.name);
    if (option.takesValue) {
      long long minimum = 0, maximum = 0;
      bool bounded = false;
      if (statedRange(option.text, minimum, maximum, bounded)) {
        arguments.push_back(std::to_string(minimum));
      } else {
        const auto value = kTextValues.find(option.name);
        // An option that takes a value but states no range needs an entry in kTextValues; without
        // one the test fails here rather than passing it over.
        if (value == kTextValues.end()) {
#if !defined(_WIN32)
          if (option.name == "--pipe-access") {
            continue;  // Windows only: refused here, below
          }
#endif
          ADD_FAILURE() << "no value of this test for " << option.name;
          continue;
        }
        arguments.push_back(value->second);
        ++textOptions;
      }
    }
    Options options;
    std::string error;
    EXPECT_TRUE(parse(arguments, options, error)) << error;
  }
  // The loop goes from the help to the table; this count covers the other direction, an entry
  // whose option the help no longer shows.
  EXPECT_EQ(textOptions, kTextValues.size()) << "a value of this test for an option help lacks";
  // -h is --help.
  Options options;
  std::string error;
  // shownOptions reads only headings that start with two dashes, so the short form has to be tried
  // by itself.
  ASSERT_TRUE(parse({"-h"}, options, error)) << error;
  EXPECT_TRUE(options.help);
}

// Tries both ends of each stated range and the numbers just outside them, so the help and the
// parser's limits must change together.
TEST(Options, EachNumberTakesTheRangeThatHelpStatesAndNothingBeyond) {
  std::size_t numbers = 0;
  for (const ShownOption& option : shownOptions()) {
    long long minimum = 0, maximum = 0;
    bool bounded = false;
    if (!statedRange(option.text, minimum, maximum, bounded)) {
      continue;
    }
    SCOPED_TRACE(option.name);
    ++numbers;
    // Parses into fresh Options each time, so that no value tried earlier can affect the result.
    // The message goes to the caller's `error`, which has to be read before the next call.
    auto takes = [&](const std::string& value, std::string& error) {
      std::vector<std::string> arguments = prerequisites(option.name);
      arguments.push_back(option.name);
      arguments.push_back(value);
      Options options;
      return parse(arguments, options, error);
    };
    std::string error;
    EXPECT_TRUE(takes(std::to_string(minimum), error)) << error;
    // For a minimum of 0 this tries -1; for a 32-bit option it tries -2147483649, which long long
    // still holds.
    EXPECT_FALSE(takes(std::to_string(minimum - 1), error));
    EXPECT_NE(error.find(option.name + " takes a number"), std::string::npos) << error;
    EXPECT_NE(error.find("not '" + std::to_string(minimum - 1) + "'"), std::string::npos) << error;
    if (bounded) {
      EXPECT_TRUE(takes(std::to_string(maximum), error)) << error;
      EXPECT_FALSE(takes(std::to_string(maximum + 1), error));
    }
    // The whole argument must be a plain decimal number: no blanks, plus sign, unit, hexadecimal
    // prefix or fraction. The last one does not fit 64 bits, so it is refused even where the help
    // states no upper bound.
    for (const char* bad : {"", " 1", "1 ", "+1", "1k", "0x10", "1.0", "99999999999999999999999"}) {
      EXPECT_FALSE(takes(bad, error)) << "'" << bad << "'";
    }
  }
  // An option whose wording statedRange cannot read is skipped above, and this count makes that
  // show. It has to change when a number option is added or removed.
  EXPECT_EQ(numbers, 8u);
}

// Parses each option's prerequisites twice, without the option and then with its stated default,
// and compares the results. The two runs differ in that option alone, so a difference means that
// the help states another default than the parser uses.
TEST(Options, GivingADefaultThatHelpStatesChangesNothing) {
  const Options defaults;
  std::size_t checked = 0;
  for (const ShownOption& option : shownOptions()) {
    const std::size_t at = option.text.find("default: ");
    if (at == std::string::npos || !isNumberOption(option)) {
      continue;
    }
    // Takes what stands between "default: ", 9 characters long, and the next closing bracket. For
    // "default: 16)" found at 0 the bracket is at 11, and 11 - 0 - 9 leaves the 2 characters "16".
    const std::string value = option.text.substr(at + 9, option.text.find(')', at) - at - 9);
    if (value.find_first_not_of("0123456789") != std::string::npos) {
      continue;  // "no rotation", "no lower bound"
    }
    SCOPED_TRACE(option.name);
    ++checked;
    std::vector<std::string> arguments = prerequisites(option.name);
    Options expected;
    std::string error;
    ASSERT_TRUE(parse(arguments, expected, error)) << error;
    arguments.push_back(option.name);
    arguments.push_back(value);
    Options options;
    ASSERT_TRUE(parse(arguments, options, error)) << error;
    // All five fields are compared whichever option was given, so a value that lands in the wrong
    // field can show too.
    EXPECT_EQ(options.holdBytes, expected.holdBytes);
    EXPECT_EQ(options.rotation.keep, expected.rotation.keep);
    EXPECT_EQ(options.instances, expected.instances);
    EXPECT_EQ(options.memoryBudget, expected.memoryBudget);
    EXPECT_EQ(options.outputs.queueMessages, expected.outputs.queueMessages);
  }
  // One for each field compared above; a further option with a numeric default needs both a
  // comparison and a higher count.
  EXPECT_EQ(checked, 5u);
  EXPECT_EQ(defaults.task, Task::serve);
  EXPECT_EQ(defaults.outputs.format, LineFormat::text);
}

// Nearly every number given here differs from the others, so that two options storing into each
// other's fields would be noticed.
TEST(Options, EachValueLandsWhereItBelongs) {
  Options options;
  std::string error;
  ASSERT_TRUE(parse({"--out",           "a.log",
                     "--max-bytes",     "1000",
                     "--keep",          "3",
                     "--hold",          "77",
                     "--instances",     "9",
                     "--memory-budget", "2000000",
                     "--format",        "json",
                     "--syslog",        "udp://[::1]:514",
                     "--syslog",        "tcp://collector:6514",
                     "--facility",      "4",
                     "--syslog-queue",  "12",
                     "--min-level",     "-2",
                     "--max-level",     "5",
                     "--pid-file",      "p"},
                    options, error))
      << error;
  EXPECT_EQ(options.outPath, "a.log");
  EXPECT_EQ(options.rotation.maxBytes, 1000u);
  EXPECT_EQ(options.rotation.keep, 3u);
  EXPECT_EQ(options.holdBytes, 77u);
  EXPECT_EQ(options.instances, 9u);
  EXPECT_EQ(options.memoryBudget, 2000000u);
  EXPECT_EQ(options.outputs.format, LineFormat::json);
  // --syslog adds a collector each time it is given, in order, where a repeated value could also
  // have replaced the first.
  ASSERT_EQ(options.outputs.collectors.size(), 2u);
  EXPECT_EQ(options.outputs.collectors[0].transport, collector::Transport::udp);
  EXPECT_EQ(options.outputs.collectors[1].transport, collector::Transport::tcp);
  EXPECT_EQ(options.outputs.collectors[1].url, "tcp://collector:6514");
  EXPECT_EQ(options.outputs.facility, 4);
  EXPECT_EQ(options.outputs.queueMessages, 12u);
  EXPECT_EQ(options.outputs.minLevel, -2);
  EXPECT_EQ(options.outputs.maxLevel, 5);
  EXPECT_EQ(options.pidPath, "p");
  // The service's command line repeats them as given, in order.
  ASSERT_EQ(options.servingArguments.size(), 28u);
  EXPECT_EQ(options.servingArguments[0], "--out");
  EXPECT_EQ(options.servingArguments[1], "a.log");
  EXPECT_EQ(options.servingArguments[27], "p");

  const struct {
    const char* facility;
    int code;
  } kFacilities[] = {{"kern", 0}, {"user", 1}, {"local0", 16}, {"local7", 23}, {"23", 23}};
  // A facility may be given by name or by number: "local7" and "23" both give 23, the highest
  // code, as "24" is refused in the test below.
  for (const auto& f : kFacilities) {
    Options one;
    ASSERT_TRUE(parse({"--facility", f.facility}, one, error)) << error;
    EXPECT_EQ(one.outputs.facility, f.code) << f.facility;
  }
  const struct {
    const char* flag;
    Task task;
  } kTasks[] = {{"--check-config", Task::checkConfig},
                {"--reopen", Task::reopen},
                {"--stats", Task::stats},
                {"--install-service", Task::installService},
                {"--remove-service", Task::removeService},
                {"--service", Task::runService}};
  for (const auto& t : kTasks) {
    Options one;
    ASSERT_TRUE(parse({t.flag}, one, error)) << error;
    EXPECT_EQ(one.task, t.task) << t.flag;
  }
  Options version;
  ASSERT_TRUE(parse({"--version"}, version, error)) << error;
  EXPECT_TRUE(version.version);
}

// Each case holds a command line and a part of the message it must give, so the wording around
// that part may change freely. Many of them break a rule between options that are each acceptable
// alone.
TEST(Options, EveryCheckRefusesWhatDoesNotFitAndNamesIt) {
  const struct {
    std::vector<std::string> arguments;
    const char* error;
  } kCases[] = {
    {{"--bogus"}, "unknown argument '--bogus'"},
    {{"-x"}, "unknown argument '-x'"},
    {{"--out"}, "--out needs a value"},
    {{"--out", ""}, "--out needs a file name"},
    {{"--pid-file", ""}, "--pid-file needs a file name"},
    {{"--format", "xml"}, "--format takes text or json, not 'xml'"},
    {{"--format", "JSON"}, "not 'JSON'"},
    {{"--facility", "local8"}, "unknown facility 'local8'"},
    {{"--facility", "24"}, "unknown facility '24'"},
    {{"--facility", ""}, "unknown facility ''"},
    {{"--syslog", "http://host:514"}, "http://host:514: expected"},
    {{"--syslog", "udp://host"}, "udp://host: expected HOST:PORT"},
    {{"--max-bytes", "100"}, "--out is missing"},
    {{"--keep", "3", "--out", "x"}, "--keep needs --max-bytes"},
    {{"--min-level", "5", "--max-level", "3"}, "--min-level is above --max-level"},
    // Checked as it is read, so that no task takes what serving refuses.
    {{"--install-service", "--min-level", "5", "--max-level", "3"},
     "--min-level is above --max-level"},
    {{"--check-config", "--min-level", "1", "--max-level", "0"}, "above --max-level"},
    {{"--reopen", "--out", "x"}, "--reopen, --stats and --remove-service take no serving options"},
    {{"--stats", "--instances", "2"}, "take no serving options"},
    {{"--remove-service", "--format", "json"}, "take no serving options"},
    {{"--install-service", "--remove-service"}, "--remove-service does not go with another task"},
    {{"--reopen", "--stats"}, "--stats does not go with another task"},
#if !defined(_WIN32)
    {{"--pipe-access", "D:(A;;GW;;;AU)"}, "--pipe-access is for the Windows pipe"},
#else
    {{"--pipe-access", ""}, "--pipe-access needs a security descriptor in SDDL"},
#endif
  };
  for (const auto& c : kCases) {
    Options options;
    std::string error;
    std::string shown;
    for (const std::string& argument : c.arguments) {
      // The quotes make an empty argument visible in a failure message.
      shown += " '" + argument + "'";
    }
    EXPECT_FALSE(parse(c.arguments, options, error)) << shown;
    EXPECT_NE(error.find(c.error), std::string::npos) << shown << ": " << error;
  }
  // A task given twice is the same task.
  Options twice;
  std::string error;
  EXPECT_TRUE(parse({"--reopen", "--reopen"}, twice, error)) << error;
  // The same level at both ends keeps that level.
  Options one;
  EXPECT_TRUE(parse({"--min-level", "4", "--max-level", "4"}, one, error)) << error;
}

TEST(Options, HelpAndTheManualStateTheExitCodes) {
  const std::string usage = usageText();
  const std::string manual = manualPage();
  for (const int code : {kExitStopped, kExitCannotRun, kExitBadUsage}) {
    // The spaces on both sides keep a code from being found inside a longer number.
    EXPECT_NE(usage.find(" " + std::to_string(code) + " "), std::string::npos) << code;
    EXPECT_NE(manual.find(".TP\n.B " + std::to_string(code) + "\n"), std::string::npos) << code;
  }
  // Every line fits a terminal of 80 columns.
  std::size_t start = 0;
  // `start` must move past the newline before the next search begins from it; the comma keeps that
  // order. `end - start` leaves the newline out, and the limit of 79 keeps the last column free.
  for (std::size_t end = usage.find('\n'); end != std::string::npos;
       start = end + 1, end = usage.find('\n', start)) {
    EXPECT_LE(end - start, 79u) << usage.substr(start, end - start);
  }
}

}  // namespace
}  // namespace nox::logserver
