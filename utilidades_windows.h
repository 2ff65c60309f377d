// COFRALI: o que só as metades Windows usam.
#pragma once

#include <string>
#include <string_view>

/// O texto UTF-8 em UTF-16, como as funções do Windows o querem.
std::wstring para_utf16(std::string_view texto);

/// O texto UTF-16 em UTF-8.
std::string para_utf8(std::wstring_view texto);
