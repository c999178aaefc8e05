#pragma once
// UTF-8 <-> UTF-16 at the boundary of the W functions.

#include <string>

std::wstring Widen(const std::string& Text);
std::string Narrow(const wchar_t* Text);
std::string Narrow(const std::wstring& Text);
