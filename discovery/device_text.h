#pragma once
// Device text on its way to a person: what a peer on the network sent must never steer a terminal
// or reorder what is shown around it. Pure functions over UTF-8 bytes, shared by the engine's log,
// the scanner and the window.

#include <string>

/// True for the code points that change the direction of the text around them: U+061C, U+200E,
/// U+200F, U+202A-U+202E and U+2066-U+2069.
bool IsBidiControl(char32_t ch);

/// Every byte that could steer a terminal or reorder a line becomes "\xHH" (two upper-case hex
/// digits): C0 controls, DEL, the C1 controls U+0080-U+009F, the bidi controls, and bytes that are
/// not part of well-formed UTF-8. Everything else is kept as it is.
std::string EscapeControlText(const std::string& strText);

/// True for the C0 controls, DEL and the C1 controls U+0080-U+009F.
bool IsControlCharacter(char32_t ch);

/// Each control character, each bidi control and each byte that is not part of well-formed UTF-8
/// becomes U+FFFD, so it is seen instead of acting; everything else stays as it is.
std::string NeutraliseControlText(const std::string& strText);
