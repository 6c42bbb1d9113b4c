// options.cpp - the log server's options: one table that parses the command
// line and writes --help and the manual page, so that what the server takes
// and what it says it takes cannot drift apart.
#include "options.h"

#include <cstdint>
#include <limits>

#include "decimal_number.h"
#include "syslog_message.h"

namespace nox::logserver {

namespace {

// What a row of the table is.
enum class Kind {
  text,    // takes a text value
  number,  // takes a strict decimal number in [minimum, maximum]
  task,    // names a task instead of serving; takes no value
  flag     // --help, --version; takes no value
};

// The groups that --help and the manual list the options in.
enum class Group { serving, output, task, other };

struct OptionRow {
  const char* name;
  const char* valueName;  // as the usage shows the value; null for a task or flag
  Kind kind;
  Group group;
  const char* unit;  // what a number counts ("bytes", ...); null: a plain number
  std::int64_t minimum;
  std::int64_t maximum;
  bool maximumShown;  // false: the range reads "N and up" (the maximum is only a guard)
  Task task;          // for a task row
  const char* help;
  // Stores the value (the number already read, for a number row); false with
  // `error` when the value is not one the option takes.
  bool (*store)(Options& options, const std::string& text, std::int64_t number, std::string& error);
  // The default as --help shows it, read off a default Options; null: no default.
  std::string (*shownDefault)(const Options& defaults);
};

bool storeNothing(Options&, const std::string&, std::int64_t, std::string&) { return true; }

constexpr std::int64_t kInt32Min = std::numeric_limits<std::int32_t>::min();
constexpr std::int64_t kInt32Max = std::numeric_limits<std::int32_t>::max();

// Every option. The index means nothing; --help and the manual list the
// rows of a group in this order.
static const OptionRow kOptionTable[] = {
    {"--out", "FILE", Kind::text, Group::serving, nullptr, 0, 0, false, Task::serve,
     "append the lines to FILE too; FILE is opened again on SIGHUP (POSIX) or on --reopen "
     "(Windows)",
     [](Options& o, const std::string& text, std::int64_t, std::string& error) {
       if (text.empty()) {
         error = "--out needs a file name";
         return false;
       }
       o.outPath = text;
       return true;
     },
     nullptr},
    {"--max-bytes", "N", Kind::number, Group::serving, "bytes", 1,
     static_cast<std::int64_t>(UINT64_MAX / 2), false, Task::serve,
     "rotate FILE before a line would take it past N bytes: FILE becomes FILE.1, FILE.1 becomes "
     "FILE.2 and so on; needs --out",
     [](Options& o, const std::string&, std::int64_t n, std::string&) {
       o.rotation.maxBytes = static_cast<std::uint64_t>(n);
       return true;
     },
     [](const Options&) { return std::string("no rotation"); }},
    {"--keep", "K", Kind::number, Group::serving, "files", 1, kMaxKeep, true, Task::serve,
     "keep FILE.1 ... FILE.K; needs --max-bytes",
     [](Options& o, const std::string&, std::int64_t n, std::string&) {
       o.rotation.keep = static_cast<unsigned>(n);
       return true;
     },
     [](const Options& d) { return std::to_string(d.rotation.keep); }},
    {"--hold", "BYTES", Kind::number, Group::serving, "bytes", 1,
     static_cast<std::int64_t>(SIZE_MAX / 2), false, Task::serve,
     "while FILE refuses lines (a full disk), keep up to BYTES of them for later",
     [](Options& o, const std::string&, std::int64_t n, std::string&) {
       o.holdBytes = static_cast<std::size_t>(n);
       return true;
     },
     [](const Options& d) { return std::to_string(d.holdBytes); }},
    {"--instances", "N", Kind::number, Group::serving, "clients", 1, kMaxInstances, true,
     Task::serve,
     "serve at most N clients at once; at the cap a new client is served and the one idle "
     "longest is dropped",
     [](Options& o, const std::string&, std::int64_t n, std::string&) {
       o.instances = static_cast<unsigned>(n);
       return true;
     },
     [](const Options& d) { return std::to_string(d.instances); }},
    {"--memory-budget", "BYTES", Kind::number, Group::serving, "bytes", kMinMemoryBudget,
     static_cast<std::int64_t>(SIZE_MAX / 2), false, Task::serve,
     "the most bytes of records pending for all clients together; beyond it reading waits, but "
     "for one client at a time that ends the record it has begun (the bound is the budget plus "
     "two largest records and two reads); a client kept waiting so is not dropped for it",
     [](Options& o, const std::string&, std::int64_t n, std::string&) {
       o.memoryBudget = static_cast<std::size_t>(n);
       return true;
     },
     [](const Options& d) { return std::to_string(d.memoryBudget); }},
    {"--pid-file", "FILE", Kind::text, Group::serving, nullptr, 0, 0, false, Task::serve,
     "write the server's process id to FILE once the pipe listens, and remove FILE at the stop "
     "(for init scripts and logrotate without systemd)",
     [](Options& o, const std::string& text, std::int64_t, std::string& error) {
       if (text.empty()) {
         error = "--pid-file needs a file name";
         return false;
       }
       o.pidPath = text;
       return true;
     },
     nullptr},
    {"--pipe-access", "SDDL", Kind::text, Group::serving, nullptr, 0, 0, false, Task::serve,
     "Windows: the pipe's security descriptor in SDDL, in place of the default (write for "
     "Authenticated Users and IIS_IUSRS, full control for SYSTEM, Administrators and the "
     "server's account, nothing for network logons)",
     [](Options& o, const std::string& text, std::int64_t, std::string& error) {
#if defined(_WIN32)
       if (text.empty()) {
         error = "--pipe-access needs a security descriptor in SDDL";
         return false;
       }
       o.pipeAccess = text;
       return true;
#else
       (void)o;
       (void)text;
       error = "--pipe-access is for the Windows pipe; here the socket's folder and mode decide";
       return false;
#endif
     },
     [](const Options&) { return std::string("see above"); }},
    {"--format", "text|json", Kind::text, Group::output, nullptr, 0, 0, false, Task::serve,
     "the line for standard output and FILE: the readable line, or one JSON object",
     [](Options& o, const std::string& text, std::int64_t, std::string& error) {
       if (text != "text" && text != "json") {
         error = "--format takes text or json, not '" + text + "'";
         return false;
       }
       o.outputs.format = text == "json" ? LineFormat::json : LineFormat::text;
       return true;
     },
     [](const Options&) { return std::string("text"); }},
    {"--syslog", "URL", Kind::text, Group::output, nullptr, 0, 0, false, Task::serve,
     "forward every record to a syslog collector as RFC 5424; repeatable; URL is "
     "udp://HOST:PORT, tcp://HOST:PORT (octet counting), relp://HOST:PORT (RELP: a record "
     "counts as delivered once the collector answered it, and what a lost session left "
     "unanswered goes again, so the collector may see a record twice) or unix:PATH",
     [](Options& o, const std::string& text, std::int64_t, std::string& error) {
       SyslogTarget target;
       if (!parseSyslogUrl(text, target, error)) {
         return false;
       }
       o.outputs.collectors.push_back(target);
       return true;
     },
     [](const Options&) { return std::string("no forwarding"); }},
    {"--facility", "NAME|N", Kind::text, Group::output, nullptr, 0, 0, false, Task::serve,
     "the syslog facility of forwarded records: kern, user, ... local7, or 0 to 23",
     [](Options& o, const std::string& text, std::int64_t, std::string& error) {
       if (!parseFacility(text, o.outputs.facility)) {
         error = "unknown facility '" + text + "'";
         return false;
       }
       return true;
     },
     [](const Options& d) { return std::string(facilityName(d.outputs.facility)); }},
    {"--syslog-queue", "N", Kind::number, Group::output, "messages", 1, 10000000, true, Task::serve,
     "messages queued per collector while it is away or slow; beyond, records are "
     "dropped and counted",
     [](Options& o, const std::string&, std::int64_t n, std::string&) {
       o.outputs.queueMessages = static_cast<std::size_t>(n);
       return true;
     },
     [](const Options& d) { return std::to_string(d.outputs.queueMessages); }},
    {"--min-level", "N", Kind::number, Group::output, nullptr, kInt32Min, kInt32Max, true,
     Task::serve,
     "keep records whose level is N or more; levels run as syslog severities: 0 emergency, "
     "1 alert, 2 critical, 3 error, 4 warning, 5 notice, 6 info, 7 debug",
     [](Options& o, const std::string&, std::int64_t n, std::string&) {
       o.outputs.minLevel = static_cast<std::int32_t>(n);
       return true;
     },
     [](const Options&) { return std::string("no lower bound"); }},
    {"--max-level", "N", Kind::number, Group::output, nullptr, kInt32Min, kInt32Max, true,
     Task::serve, "keep records whose level is N or less: --max-level 4 keeps warnings and worse",
     [](Options& o, const std::string&, std::int64_t n, std::string&) {
       o.outputs.maxLevel = static_cast<std::int32_t>(n);
       return true;
     },
     [](const Options&) { return std::string("no upper bound"); }},
    {"--check-config", nullptr, Kind::task, Group::task, nullptr, 0, 0, false, Task::checkConfig,
     "read every option and check what serving needs, opening nothing for writing: the --out "
     "and --pid-file folders are writable, the pipe is free, each collector URL is well "
     "formed, the --pipe-access descriptor is SDDL; exits 0, or 2 with the reason",
     storeNothing, nullptr},
    {"--reopen", nullptr, Kind::task, Group::task, nullptr, 0, 0, false, Task::reopen,
     "Windows: ask the running server to reopen FILE (sets the event "
     "Global\\nox-logserver-reopen, or Local\\... for a server in this session); POSIX: "
     "send SIGHUP",
     storeNothing, nullptr},
    {"--stats", nullptr, Kind::task, Group::task, nullptr, 0, 0, false, Task::stats,
     "Windows: ask the running server to write its counters as one JSON line on its standard "
     "error (the event Global\\nox-logserver-stats); POSIX: send SIGUSR1",
     storeNothing, nullptr},
    {"--install-service", nullptr, Kind::task, Group::task, nullptr, 0, 0, false,
     Task::installService,
     "Windows: register the server with these serving options as the service nox-logserver "
     "(local service account, restarted after 5 s twice on a failure), and its messages' event "
     "source",
     storeNothing, nullptr},
    {"--remove-service", nullptr, Kind::task, Group::task, nullptr, 0, 0, false,
     Task::removeService, "Windows: remove that service and its event source", storeNothing,
     nullptr},
    {"--service", nullptr, Kind::task, Group::task, nullptr, 0, 0, false, Task::runService,
     "Windows: run as that service; the service manager starts the server so", storeNothing,
     nullptr},
    {"--help", nullptr, Kind::flag, Group::other, nullptr, 0, 0, false, Task::serve,
     "show this text (also -h)",
     [](Options& o, const std::string&, std::int64_t, std::string&) {
       o.help = true;
       return true;
     },
     nullptr},
    {"--version", nullptr, Kind::flag, Group::other, nullptr, 0, 0, false, Task::serve,
     "show the version",
     [](Options& o, const std::string&, std::int64_t, std::string&) {
       o.version = true;
       return true;
     },
     nullptr},
};

// The headings of the groups; index: Group.
static const char* const kGroupHeadings[] = {"Serving options", "Output options", "Tasks", "Other"};

const char kSummary[] =
    "Receives the log records of programs using nox on the local pipe \"Log_ServerNamePipe\" "
    "(POSIX: the socket $NOX_PIPE_DIR/Log_ServerNamePipe, by default in /run/nox) and prints "
    "one line per record on standard output.";

// Signals and control requests; each entry a term and its text.
struct Entry {
  const char* term;
  const char* text;
};
static const Entry kSignals[] = {
    {"SIGTERM, SIGINT", "stop cleanly (Windows: Ctrl-C, the service's stop)"},
    {"SIGHUP", "reopen FILE, after logrotate moved it away (Windows: --reopen)"},
    {"SIGUSR1", "write the counters as one JSON line on standard error (Windows: --stats)"},
};
static const Entry kEnvironment[] = {
    {"NOX_PIPE_DIR", "POSIX: the folder of the pipe's socket (default /run/nox)"},
    {"NOTIFY_SOCKET",
     "set by systemd for Type=notify: the server tells it READY=1 once the pipe listens, "
     "RELOADING=1 and READY=1 around a reopen, STOPPING=1, and STATUS= with its counters"},
    {"JOURNAL_STREAM",
     "set by systemd when standard error goes to the journal: the server's own messages then "
     "start with a <N> priority prefix"},
};
static const Entry kExitCodes[] = {
    {"0",
     "stopped by Ctrl-C, SIGTERM or the service's stop, or a task done, or "
     "--check-config found nothing wrong"},
    {"1",
     "cannot run (FILE cannot be opened, another server holds the pipe, a service task "
     "failed)"},
    {"2", "bad command line, or the fault that --check-config found"},
};

const OptionRow* findRow(const std::string& name) {
  for (const OptionRow& row : kOptionTable) {
    if (name == row.name) {
      return &row;
    }
  }
  return name == "-h" ? findRow("--help") : nullptr;
}

// What a number row takes, as its error message and --help say it:
// "a number of bytes from 1 up", "a number from 1 to 1024".
std::string rangeText(const OptionRow& row) {
  std::string text = "a number";
  if (row.unit) {
    text += std::string(" of ") + row.unit;
  }
  if (row.minimum == kInt32Min && row.maximum == kInt32Max) {
    return text + ", 32-bit signed";
  }
  text += " from " + std::to_string(row.minimum);
  return text + (row.maximumShown ? " to " + std::to_string(row.maximum) : std::string(" up"));
}

// The facts of a row after its help: unit or range, and the default.
std::string rowFacts(const OptionRow& row, const Options& defaults) {
  std::string facts = row.kind == Kind::number ? rangeText(row) : std::string();
  if (row.shownDefault) {
    facts += (facts.empty() ? "default: " : "; default: ") + row.shownDefault(defaults);
  }
  return facts;
}

std::string rowHeading(const OptionRow& row) {
  return row.valueName ? std::string(row.name) + " " + row.valueName : std::string(row.name);
}

// `text` cut into lines of at most `width` characters after `indent`
// spaces (the first line's indent is the caller's).
std::string wrapped(const std::string& text, std::size_t indent, std::size_t width) {
  std::string out;
  std::size_t lineLength = 0;
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t end = text.find(' ', at);
    end = end == std::string::npos ? text.size() : end;
    const std::string word = text.substr(at, end - at);
    if (lineLength > 0 && lineLength + 1 + word.size() > width) {
      out += "\n" + std::string(indent, ' ');
      lineLength = 0;
    } else if (lineLength > 0) {
      out += ' ';
      ++lineLength;
    }
    out += word;
    lineLength += word.size();
    at = end + 1;
  }
  return out;
}

// Text for roff: a backslash as \e, a leading dot or quote guarded, and the
// hyphens of option names as \- (so they copy and search as ASCII).
std::string roff(const std::string& text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\\') {
      out += "\\e";
    } else if (c == '-') {
      out += "\\-";
    } else if ((c == '.' || c == '\'') && (i == 0 || text[i - 1] == '\n')) {
      out += "\\&";
      out += c;
    } else {
      out += c;
    }
  }
  return out;
}

}  // namespace

std::string usageText() {
  constexpr std::size_t kColumn = 24;
  constexpr std::size_t kWidth = 79;
  const Options defaults;
  std::string text =
      "usage: logserver [serving options] [output options]\n"
      "       logserver --check-config [serving options] [output options]\n"
      "       logserver --install-service [serving options] [output options]\n"
      "       logserver --remove-service | --reopen | --stats | --help | --version\n\n" +
      wrapped(kSummary, 0, kWidth) + "\n";
  for (int group = 0; group < 4; ++group) {
    text += std::string("\n") + kGroupHeadings[group] + ":\n";
    for (const OptionRow& row : kOptionTable) {
      if (static_cast<int>(row.group) != group) {
        continue;
      }
      std::string heading = "  " + rowHeading(row);
      heading += heading.size() + 1 < kColumn ? std::string(kColumn - heading.size(), ' ')
                                              : "\n" + std::string(kColumn, ' ');
      text += heading + wrapped(row.help, kColumn, kWidth - kColumn) + "\n";
      const std::string facts = rowFacts(row, defaults);
      if (!facts.empty()) {
        text += std::string(kColumn, ' ') + "(" +
                wrapped(facts, kColumn + 1, kWidth - kColumn - 2) + ")\n";
      }
    }
  }
  text += "\nSignals (POSIX):\n";
  for (const Entry& entry : kSignals) {
    std::string term = std::string("  ") + entry.term;
    term += std::string(term.size() < kColumn ? kColumn - term.size() : 1, ' ');
    text += term + wrapped(entry.text, kColumn, kWidth - kColumn) + "\n";
  }
  text += "\nExit codes:";
  for (const Entry& entry : kExitCodes) {
    text += std::string(" ") + entry.term + " " + entry.text + ";";
  }
  text.back() = '.';
  // One paragraph, wrapped after its heading.
  const std::size_t codes = text.rfind("\nExit codes:") + 1;
  return text.substr(0, codes) + wrapped(text.substr(codes), 0, kWidth) + "\n";
}

std::string manualPage() {
  const Options defaults;
  std::string page =
      ".\\\" The log server's manual page, written by logserver_manual from the\n"
      ".\\\" option table of logserver/options.cpp. Do not edit: run\n"
      ".\\\" build/posix/bin/logserver_manual > logserver/logserver.8\n"
      ".TH LOGSERVER 8 \"\" \"nox\" \"System Administration\"\n"
      ".SH NAME\n"
      "logserver \\- the nox log server\n"
      ".SH SYNOPSIS\n"
      ".B logserver\n"
      "[\\fIserving options\\fR] [\\fIoutput options\\fR]\n"
      ".br\n"
      ".B logserver \\-\\-check\\-config\n"
      "[\\fIoptions\\fR]\n"
      ".br\n"
      ".B logserver\n"
      "\\-\\-help | \\-\\-version\n"
      ".SH DESCRIPTION\n" +
      roff(kSummary) +
      "\n.PP\n"
      "Under systemd the unit nox\\-logserver.service runs it with the options of\n"
      ".B LOGSERVER_OPTS\n"
      "in\n"
      ".IR /etc/default/nox\\-logserver .\n"
      "Values follow their option as the next argument; numbers are plain decimal digits\n"
      "(no sign where none is allowed, no spaces, no suffixes).\n";
  page += ".SH OPTIONS\n";
  for (int group = 0; group < 4; ++group) {
    page += std::string(".SS ") + kGroupHeadings[group] + "\n";
    for (const OptionRow& row : kOptionTable) {
      if (static_cast<int>(row.group) != group) {
        continue;
      }
      page += ".TP\n\\fB" + roff(row.name) + "\\fR";
      if (row.valueName) {
        page += " \\fI" + roff(row.valueName) + "\\fR";
      }
      page += "\n" + roff(row.help) + "\n";
      const std::string facts = rowFacts(row, defaults);
      if (!facts.empty()) {
        page += "(" + roff(facts) + ")\n";
      }
    }
  }
  page += ".SH SIGNALS\n";
  for (const Entry& entry : kSignals) {
    page += ".TP\n.B " + roff(entry.term) + "\n" + roff(entry.text) + "\n";
  }
  page += ".SH ENVIRONMENT\n";
  for (const Entry& entry : kEnvironment) {
    page += ".TP\n.B " + roff(entry.term) + "\n" + roff(entry.text) + "\n";
  }
  page += ".SH EXIT STATUS\n";
  for (const Entry& entry : kExitCodes) {
    page += ".TP\n.B " + roff(entry.term) + "\n" + roff(entry.text) + "\n";
  }
  page +=
      ".SH FILES\n"
      ".TP\n.I /etc/default/nox\\-logserver\n"
      "LOGSERVER_OPTS, the options that the unit adds\n"
      ".TP\n.I /var/log/nox/logserver.log\n"
      "the packaged unit's \\-\\-out file, rotated by logrotate\n"
      ".SH SEE ALSO\n"
      ".BR logrotate (8),\n"
      ".BR systemd.service (5),\n"
      ".BR sd_notify (3)\n";
  return page;
}

bool parseOptions(int argc, const char* const* argv, Options& options, std::string& error) {
  bool keepGiven = false;
  for (int i = 1; i < argc; ++i) {
    const std::string argument = argv[i];
    const OptionRow* row = findRow(argument);
    if (!row) {
      error = "unknown argument '" + argument + "'";
      return false;
    }
    if (row->kind == Kind::task) {
      if (options.task != Task::serve && options.task != row->task) {
        error = argument + " does not go with another task";
        return false;
      }
      options.task = row->task;
      continue;
    }
    if (row->kind == Kind::flag) {
      row->store(options, std::string(), 0, error);
      continue;
    }
    if (i + 1 >= argc) {
      error = argument + " needs a value";
      return false;
    }
    const std::string value = argv[++i];
    std::int64_t number = 0;
    if (row->kind == Kind::number && !parseDecimal(value, row->minimum, row->maximum, number)) {
      error = argument + " takes " + rangeText(*row) + ", not '" + value + "'";
      return false;
    }
    if (!row->store(options, value, number, error)) {
      return false;
    }
    keepGiven = keepGiven || argument == "--keep";
    options.servingArguments.push_back(argument);
    options.servingArguments.push_back(value);
  }
  if ((options.rotation.maxBytes != 0 || keepGiven) && options.outPath.empty()) {
    error = "--max-bytes and --keep rotate the --out file: --out is missing";
    return false;
  }
  if (keepGiven && options.rotation.maxBytes == 0) {
    error = "--keep needs --max-bytes";
    return false;
  }
  if (!checkOutputOptions(options.outputs, error)) {
    return false;
  }
  const bool taskTakesServing = options.task == Task::serve || options.task == Task::checkConfig ||
                                options.task == Task::installService ||
                                options.task == Task::runService;
  if (!taskTakesServing && !options.servingArguments.empty()) {
    error = "--reopen, --stats and --remove-service take no serving options";
    return false;
  }
  return true;
}

}  // namespace nox::logserver
