#pragma once
// The program's own command line: what --help and --version print.

#include <ostream>

void PrintUsage(std::ostream& out);
void PrintVersion(std::ostream& out);
