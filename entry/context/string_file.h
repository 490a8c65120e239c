// Texts by name from the call's string file: a profile file whose section "UT" holds
// lines of the form  "IDS_STRING_CAPTION"="Low Ink Reminder";
#pragma once

#include <string>
#include <string_view>

namespace inkpopup::entry {

// The text stored for `name`: the value must be a double quote, the text, a double quote
// and a semicolon; in the text \r, \n and \" stand for a carriage return, a line feed
// and a double quote. Empty when the file or the name is empty, the name is missing, the
// value has another form, or the raw value is 4095 characters or longer.
std::u16string LoadStringFromStringFile(std::u16string_view stringFile, std::u16string_view name);
// The text of one raw value as the file holds it ("text";), unescaped; empty when the
// value has another form.
std::u16string DecodeStringFileValue(std::u16string_view raw);

}  // namespace inkpopup::entry
