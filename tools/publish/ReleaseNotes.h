#pragma once
// A release's notes: a text the publisher writes beside the release (NOTES.txt
// in the release folder, or the project's `notes`), staged and uploaded beside
// the list as UpGradeList.Txt.notes. verify shows them and the release's output
// names them by their first line; clients never fetch them.

#include <string>

namespace tolvane::publish {

// The notes' first line with text, trimmed, at most 100 characters, anything
// that is not printable ASCII or UTF-8 shown as '?'; "(empty)" for none.
std::string NotesHeadline(const std::string& text);

}  // namespace tolvane::publish
