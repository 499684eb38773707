#pragma once
// Start-up with raised privileges (a file capability such as cap_net_raw): the person who starts
// the program controls its environment and arguments, so neither may choose code to load.

#include <string>
#include <vector>

// The variables kept from `environment` ("NAME=value" entries): what a desktop session needs to
// reach its display, bus, locale and the user's folders. Plugin paths, themes, styles, input
// methods and the like are left out, and QT_QPA_PLATFORM only stays when it names standard
// platforms without options.
std::vector<std::string> SecureEnvironment(const std::vector<std::string>& environment);

// The arguments Qt may see: the program name and the program's own options. Qt's own options
// (-platformpluginpath, -plugin, -style, ...) are dropped.
std::vector<std::string> SecureArguments(const std::vector<std::string>& arguments);

// Replaces the process environment with SecureEnvironment of it, and fixes PATH and Qt's plugin
// folder to the system's. Called before anything reads the environment.
void ApplySecureEnvironment();
