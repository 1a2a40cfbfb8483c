#include "cardfile/json.h"

#include "cardfile/lines.h"
#include "cardfile/messages.h"
#include "protocol/hex.h"

#include <algorithm>
#include <unordered_set>

namespace mifare::cardfile::json {

namespace {

// Far deeper than any card file; a bound so that no file can exhaust the stack.
constexpr int MaxDepth = 64;

class Parser
{
public:
    explicit Parser(std::string_view text)
        : m_text(text)
    {}

    std::optional<Value> document(std::string &error)
    {
        std::optional<Value> value = parseValue(0);
        if (value) {
            skipBlanks();
            if (m_pos != m_text.size())
                fail(messages::jsonTrailing);
        }
        if (!m_error.empty()) {
            error = m_error;
            return std::nullopt;
        }
        return value;
    }

private:
    void fail(std::string_view reason)
    {
        if (m_error.empty())
            m_error = messages::fill(messages::jsonSyntax, m_line, reason);
    }

    bool atEnd() const { return m_pos >= m_text.size(); }
    char peek() const { return atEnd() ? '\0' : m_text[m_pos]; }

    void skipBlanks()
    {
        while (!atEnd()) {
            const char c = m_text[m_pos];
            if (c == '\n') {
                ++m_line;
            } else if (c == '\r') {
                ++m_line;
                if (m_pos + 1 < m_text.size() && m_text[m_pos + 1] == '\n')
                    ++m_pos;
            } else if (c != ' ' && c != '\t') {
                return;
            }
            ++m_pos;
        }
    }

    bool literal(std::string_view word)
    {
        if (m_text.substr(m_pos, word.size()) != word)
            return false;
        m_pos += word.size();
        return true;
    }

    std::optional<Value> parseValue(int depth)
    {
        skipBlanks();
        Value value;
        value.line = m_line;
        if (depth > MaxDepth) {
            fail(messages::jsonTooDeep);
            return std::nullopt;
        }
        const char c = peek();
        if (c == '{' || c == '[') {
            if (!(c == '{' ? parseObject(value, depth) : parseArray(value, depth)))
                return std::nullopt;
            return value;
        }
        if (c == '"') {
            value.type = Value::Type::String;
            if (!parseString(value.text))
                return std::nullopt;
            return value;
        }
        if (c == '-' || (c >= '0' && c <= '9')) {
            value.type = Value::Type::Number;
            if (!parseNumber(value.text))
                return std::nullopt;
            return value;
        }
        if (literal("true") || literal("false")) {
            value.type = Value::Type::Bool;
            value.boolean = c == 't';
            return value;
        }
        if (literal("null"))
            return value;
        fail(messages::jsonExpectedValue);
        return std::nullopt;
    }

    bool parseObject(Value &value, int depth)
    {
        value.type = Value::Type::Object;
        std::unordered_set<std::string> seen;
        ++m_pos;
        skipBlanks();
        if (peek() == '}') {
            ++m_pos;
            return true;
        }
        for (;;) {
            skipBlanks();
            if (peek() != '"') {
                fail(messages::jsonExpectedName);
                return false;
            }
            std::string name;
            if (!parseString(name))
                return false;
            if (!seen.insert(name).second) {
                fail(messages::fill(messages::jsonNameTwice, messages::quoted(name)));
                return false;
            }
            skipBlanks();
            if (peek() != ':') {
                fail(messages::jsonExpectedColon);
                return false;
            }
            ++m_pos;
            std::optional<Value> item = parseValue(depth + 1);
            if (!item)
                return false;
            value.names.push_back(std::move(name));
            value.items.push_back(std::move(*item));
            skipBlanks();
            if (peek() == ',') {
                ++m_pos;
                continue;
            }
            if (peek() == '}') {
                ++m_pos;
                return true;
            }
            fail(messages::jsonExpectedObjectEnd);
            return false;
        }
    }

    bool parseArray(Value &value, int depth)
    {
        value.type = Value::Type::Array;
        ++m_pos;
        skipBlanks();
        if (peek() == ']') {
            ++m_pos;
            return true;
        }
        for (;;) {
            std::optional<Value> item = parseValue(depth + 1);
            if (!item)
                return false;
            value.items.push_back(std::move(*item));
            skipBlanks();
            if (peek() == ',') {
                ++m_pos;
                continue;
            }
            if (peek() == ']') {
                ++m_pos;
                return true;
            }
            fail(messages::jsonExpectedArrayEnd);
            return false;
        }
    }

    static void appendUtf8(std::string &out, unsigned code)
    {
        if (code < 0x80) {
            out += char(code);
        } else if (code < 0x800) {
            out += char(0xC0 | code >> 6);
            out += char(0x80 | (code & 0x3F));
        } else if (code < 0x10000) {
            out += char(0xE0 | code >> 12);
            out += char(0x80 | (code >> 6 & 0x3F));
            out += char(0x80 | (code & 0x3F));
        } else {
            out += char(0xF0 | code >> 18);
            out += char(0x80 | (code >> 12 & 0x3F));
            out += char(0x80 | (code >> 6 & 0x3F));
            out += char(0x80 | (code & 0x3F));
        }
    }

    std::optional<unsigned> hex4()
    {
        if (m_pos + 4 > m_text.size() || !hex::isHex(m_text.substr(m_pos, 4)))
            return std::nullopt;
        unsigned code = 0;
        for (int i = 0; i < 4; ++i)
            code = code << 4 | unsigned(hex::digitValue(m_text[m_pos++]));
        return code;
    }

    bool parseString(std::string &out)
    {
        ++m_pos; // the opening quote
        for (;;) {
            if (atEnd()) {
                fail(messages::jsonUnterminatedString);
                return false;
            }
            const char c = m_text[m_pos++];
            if (c == '"')
                return true;
            if (static_cast<unsigned char>(c) < 0x20) {
                fail(messages::jsonControlInString);
                return false;
            }
            if (c != '\\') {
                out += c;
                continue;
            }
            const char escape = peek();
            ++m_pos;
            switch (escape) {
            case '"':
            case '\\':
            case '/':
                out += escape;
                break;
            case 'b':
                out += '\b';
                break;
            case 'f':
                out += '\f';
                break;
            case 'n':
                out += '\n';
                break;
            case 'r':
                out += '\r';
                break;
            case 't':
                out += '\t';
                break;
            case 'u': {
                std::optional<unsigned> code = hex4();
                if (!code) {
                    fail(messages::jsonBadEscape);
                    return false;
                }
                if (*code >= 0xD800 && *code < 0xDC00) {
                    // A high surrogate needs its low one.
                    if (!literal("\\u")) {
                        fail(messages::jsonBadEscape);
                        return false;
                    }
                    const std::optional<unsigned> low = hex4();
                    if (!low || *low < 0xDC00 || *low >= 0xE000) {
                        fail(messages::jsonBadEscape);
                        return false;
                    }
                    *code = 0x10000 + ((*code - 0xD800) << 10) + (*low - 0xDC00);
                } else if (*code >= 0xDC00 && *code < 0xE000) {
                    fail(messages::jsonBadEscape);
                    return false;
                }
                appendUtf8(out, *code);
                break;
            }
            default:
                fail(messages::jsonBadEscape);
                return false;
            }
        }
    }

    bool digits()
    {
        const std::size_t start = m_pos;
        while (!atEnd() && m_text[m_pos] >= '0' && m_text[m_pos] <= '9')
            ++m_pos;
        return m_pos > start;
    }

    bool parseNumber(std::string &out)
    {
        const std::size_t start = m_pos;
        if (peek() == '-')
            ++m_pos;
        if (peek() == '0') {
            ++m_pos;
        } else if (!digits()) {
            fail(messages::jsonBadNumber);
            return false;
        }
        if (peek() == '.') {
            ++m_pos;
            if (!digits()) {
                fail(messages::jsonBadNumber);
                return false;
            }
        }
        if (peek() == 'e' || peek() == 'E') {
            ++m_pos;
            if (peek() == '+' || peek() == '-')
                ++m_pos;
            if (!digits()) {
                fail(messages::jsonBadNumber);
                return false;
            }
        }
        out = std::string(m_text.substr(start, m_pos - start));
        return true;
    }

    std::string_view m_text;
    std::size_t m_pos = 0;
    int m_line = 1;
    std::string m_error;
};

} // namespace

const Value *Value::member(std::string_view name) const
{
    const auto found = std::find(names.begin(), names.end(), name);
    return found == names.end() ? nullptr : &items[std::size_t(found - names.begin())];
}

std::optional<Value> parse(std::string_view text, std::string &error)
{
    return Parser(withoutBom(text)).document(error);
}

} // namespace mifare::cardfile::json
