/*
 * Copies the file's stream buffer whole into a string stream.
 */
#include "tests/support/text_file.h"

#include <fstream>
#include <sstream>

std::string ReadTextFile(const std::string& path)
{
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}
