#pragma once
// The program's own command line: what --help and --version print.

#include <ostream>
#include <string>
#include <vector>

// Whether `arguments` (without the program name) hold `option`.
bool HasOption(const std::vector<std::string>& arguments, const std::string& option);

void PrintUsage(std::ostream& out);
void PrintVersion(std::ostream& out);
