#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// A small strict JSON reader (RFC 8259) for the card files of other tools: each value knows its
// line, so that an error can name it. A name twice in one object is refused: in a card file it
// would leave a block or a key in doubt.
namespace mifare::cardfile::json {

struct Value
{
    enum class Type { Null, Bool, Number, String, Array, Object };

    Type type = Type::Null;
    int line = 0;
    // A string's text (UTF-8, escapes resolved) or a number as written.
    std::string text;
    bool boolean = false;
    // An array's items, or an object's values in the order of names.
    std::vector<Value> items;
    std::vector<std::string> names;

    bool isString() const { return type == Type::String; }
    bool isObject() const { return type == Type::Object; }
    bool isNull() const { return type == Type::Null; }
    const Value *member(std::string_view name) const;
};

// On failure the error is the line and what was expected there.
std::optional<Value> parse(std::string_view text, std::string &error);

} // namespace mifare::cardfile::json
