// The command line: what it asks of the program before anything starts, and the usage it prints.
#pragma once
#include <string>
#include <vector>

#include "window/monitor_choice.h"

struct TCommandLineAnswer {
  enum class TKind { Run, Help, Version, UsageError };
  TKind kind = TKind::Run;
  std::string text;              // what to print; empty when the program runs
  bool toStandardError = false;  // the usage after a mistake goes to stderr
  int exitCode = 0;              // 0, or 2 after a mistake; unused when the program runs
  TMonitorChoice monitor = TMonitorChoice::Primary;  // which monitors the program covers when it runs
};

// The arguments after the program's name: none runs the program; --monitor WHICH (or --monitor=WHICH;
// primary, pointer or all; the last one counts) runs it on those monitors; -h or --help, or --version,
// answer with a text and exit 0; anything else, option or not, and a --monitor without a known value,
// answers with the usage on stderr and exit 2. A mistake anywhere outweighs a request for help.
TCommandLineAnswer AnswerCommandLine(const std::vector<std::string>& arguments, const std::string& usage);

// "deskclip <version>", the version the build gives.
std::string VersionText();

// The usage of each family of systems: what the program does, its keys and gestures, where clips go, and
// on Linux the environment variables it reads.
std::string PosixUsage();
std::string WindowsUsage();
