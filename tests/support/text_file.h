// The whole text of a file the test or its child process wrote (outputs,
// logs, recorded texts); empty when the file is missing or unreadable.
#ifndef TESTS_SUPPORT_TEXT_FILE_H
#define TESTS_SUPPORT_TEXT_FILE_H

#include <string>

std::string ReadTextFile(const std::string& path);

#endif
