#pragma once
// Text received from outside (a server's answer, a manifest, a downloaded file's name) made safe
// for one log line: it cannot end the line, start a forged one, move the terminal's cursor or put
// invalid UTF-8 into the log file.
//
// Line feed, carriage return and tab are written as \n, \r and \t; every other control character
// (U+0000 to U+001F, U+007F and U+0080 to U+009F) and every byte that is not part of well-formed
// UTF-8 as \xNN per byte (two lower-case hex digits). Everything else, backslashes included, is
// written as it stands, so a plain text reads in the log exactly as received. Only log lines use
// it: what is shown, stored or sent stays as received.
//
// Pure function; any thread.
#include <string>
#include <string_view>

namespace engine {

std::string EscapeForLog(std::string_view text);

}  // namespace engine
