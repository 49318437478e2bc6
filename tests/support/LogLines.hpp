// The diagnostic log's lines as the tests read them: each a time stamp, two blanks, the text and CR LF.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <regex>
#include <string>
#include <vector>

namespace QuorRenderTest {

// "2025-03-07 09:05:02.041" and two blanks.
inline constexpr std::size_t kStampLength = 25;

struct LogLine {
    std::string stamp;
    std::string text;
};

// Every line must begin with a well-formed time stamp and end in CR LF; a line that does not is a test failure
// and is left out.
inline std::vector<LogLine> ParseLog(const std::string& content)
{
    static const std::regex stampPattern(R"(\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2}\.\d{3}  )");
    std::vector<LogLine> lines;
    std::size_t start = 0;
    while (start < content.size()) {
        const std::size_t end = content.find("\r\n", start);
        if (end == std::string::npos) {
            ADD_FAILURE() << "the log ends without CR LF: " << content.substr(start, 80);
            break;
        }
        const std::string line = content.substr(start, end - start);
        if (line.size() < kStampLength || !std::regex_match(line.substr(0, kStampLength), stampPattern))
            ADD_FAILURE() << "a line without its time stamp: " << line.substr(0, 80);
        else
            lines.push_back({line.substr(0, kStampLength), line.substr(kStampLength)});
        start = end + 2;
    }
    return lines;
}

// The texts of the lines, in order.
inline std::vector<std::string> LogTexts(const std::string& content)
{
    std::vector<std::string> texts;
    for (const LogLine& line : ParseLog(content))
        texts.push_back(line.text);
    return texts;
}

}  // namespace QuorRenderTest
