#pragma once
// What `netkestrel --check` prints for a person, and the exit code its verdict gives.

#include "diagnosis/diagnosis.h"

#include <iosfwd>
#include <string>
#include <vector>

// 0: nothing failed (remarks allowed); 1: a layer failed; 2: the check could not run, as when
// this user may not send pings. A row whose host only ignores ping changes nothing here.
int CheckExitCode(const diagnosis::Diagnosis& d);

// The mark of a layer's state, as the window's diagnosis panel draws it.
const char* CheckMark(diagnosis::State state);

// The verdict on the first line, then one line per layer: mark, title, host and text.
void PrintDiagnosisText(const diagnosis::Diagnosis& d, std::ostream& out);

// Cells padded into columns as wide as their widest cell plus a gap, so that no two run
// together however long a name is; each line begins with `indent` and has no trailing blanks.
std::vector<std::string> Columns(const std::vector<std::vector<std::string>>& rows, const std::string& indent);
