// SPDX-License-Identifier: GPL-3.0-or-later
// The apply document reader: nlohmann's SAX parser over a buffered byte source, with a handler
// that builds one record object at a time. The parser keeps its nesting on a stack of its own,
// and the handler refuses a level too deep before it is built, so nothing recurses over the
// document's depth.

#include "cli/apply_document.h"

#include "cli/bank_access.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <optional>
#include <vector>

namespace tavrel::cli
{

namespace
{

using Json = nlohmann::json;

// The document's bytes, read in blocks, with the place reached (line and column for messages)
// and the count of bytes since a mark, which may not pass kMostRecordBytes.
class ByteReader
{
public:
    explicit ByteReader(const DocumentSource& source) : m_source(source), m_buffer(64 * 1024) {}

    // The next byte, or -1 at the end (also after a failure or past the record limit).
    int Peek()
    {
        if (m_nSinceMark >= kMostRecordBytes)
        {
            m_bTooLong = true;
            return -1;
        }
        if (m_nAt == m_nFilled && !Fill())
            return -1;
        return static_cast<unsigned char>(m_buffer[m_nAt]);
    }
    bool AtEnd() { return Peek() < 0; }
    void Advance()
    {
        if (Peek() < 0)
            return;
        if (m_buffer[m_nAt] == '\n')
        {
            ++m_nLine;
            m_nColumn = 0;
        }
        else
            ++m_nColumn;
        ++m_nAt;
        ++m_nSinceMark;
    }
    // Blanks between records, which count against no record's limit.
    void SkipBlanks()
    {
        for (int c = Peek(); c == ' ' || c == '\t' || c == '\n' || c == '\r'; c = Peek())
        {
            Advance();
            Mark();
        }
    }
    void Mark() { m_nSinceMark = 0; }

    bool Failed() const { return m_nError != 0; }
    int Error() const { return m_nError; }
    bool TooLong() const { return m_bTooLong; }
    std::string Place() const
    {
        return "line " + std::to_string(m_nLine) + ", column " + std::to_string(m_nColumn + 1);
    }

private:
    bool Fill()
    {
        if (m_bEnded || m_nError != 0)
            return false;
        m_nAt = 0;
        m_nFilled = 0;
        long nRead = 0;
        do
        {
            errno = 0;
            nRead = m_source(m_buffer.data(), m_buffer.size());
        } while (nRead < 0 && errno == EINTR);
        if (nRead < 0)
        {
            m_nError = errno != 0 ? errno : EIO;
            return false;
        }
        if (nRead == 0)
        {
            m_bEnded = true;
            return false;
        }
        m_nFilled = std::min(static_cast<std::size_t>(nRead), m_buffer.size());
        return true;
    }

    const DocumentSource& m_source;
    std::vector<char> m_buffer;
    std::size_t m_nAt = 0;
    std::size_t m_nFilled = 0;
    std::size_t m_nSinceMark = 0;
    std::size_t m_nLine = 1;
    std::size_t m_nColumn = 0;
    bool m_bEnded = false;
    bool m_bTooLong = false;
    int m_nError = 0;
};

// The reader's bytes as the input iterator the parser takes; a null reader is the end.
class ReaderIterator
{
public:
    using iterator_category = std::input_iterator_tag;
    using value_type = char;
    using difference_type = std::ptrdiff_t;
    using pointer = const char*;
    using reference = char;

    ReaderIterator() = default;
    explicit ReaderIterator(ByteReader* pReader) : m_pReader(pReader) {}

    char operator*() const { return static_cast<char>(m_pReader->Peek()); }
    ReaderIterator& operator++()
    {
        m_pReader->Advance();
        return *this;
    }
    bool operator==(const ReaderIterator& other) const { return AtEnd() == other.AtEnd(); }
    bool operator!=(const ReaderIterator& other) const { return !(*this == other); }

private:
    bool AtEnd() const { return m_pReader == nullptr || m_pReader->AtEnd(); }

    ByteReader* m_pReader = nullptr;
};

// A short JSON text of a value for a message.
std::string ValueText(const Json& value)
{
    std::string strText = value.dump(-1, ' ', true, Json::error_handler_t::replace);
    if (strText.size() > 40)
        strText = strText.substr(0, 37) + "...";
    return strText;
}

// The parser's reason without its own prefix and place: "syntax error while parsing ...".
std::string ParserReason(const std::string& strWhat)
{
    std::string strReason = strWhat;
    if (strReason.rfind("[json.exception.", 0) == 0 && strReason.find("] ") != std::string::npos)
        strReason = strReason.substr(strReason.find("] ") + 2);
    if (strReason.rfind("parse error", 0) == 0 && strReason.find(": ") != std::string::npos)
        strReason = strReason.substr(strReason.find(": ") + 2);
    return strReason;
}

enum class DocumentForm
{
    kList,   // [ {record}, ... ]
    kObjects // {record} {record} ..., one object or JSON Lines
};

// SAX events of one document; the object of the current record is built and given away as it
// ends. A refusal is kept in m_error and ends the parse.
class RecordHandler
{
public:
    RecordHandler(ByteReader& reader, DocumentForm eForm, const std::string& strPath,
                  const std::function<void(DocumentRecord&)>& onRecord)
        : m_reader(reader), m_eForm(eForm), m_strPath(strPath), m_onRecord(onRecord)
    {
    }

    bool null() { return Value(nullptr); }
    bool boolean(bool bValue) { return Value(bValue); }
    bool number_integer(Json::number_integer_t nValue) { return Value(nValue); }
    bool number_unsigned(Json::number_unsigned_t nValue) { return Value(nValue); }
    bool number_float(Json::number_float_t dValue, const Json::string_t&) { return Value(dValue); }
    bool string(Json::string_t& strValue) { return Value(std::move(strValue)); }
    bool binary(Json::binary_t&) { return Refuse(kStatusUsage, "binary values are not JSON"); }

    bool start_object(std::size_t)
    {
        if (!Enter())
            return false;
        if (!m_stack.empty())
            return Push(Json::object());
        if (m_nDepth != RecordDepth())
            return NotARecord();
        m_record = Json::object();
        m_stack.push_back(&m_record);
        return true;
    }
    bool end_object()
    {
        --m_nDepth;
        m_stack.pop_back();
        if (!m_stack.empty())
            return true;
        EndRecord();
        return true;
    }
    bool start_array(std::size_t)
    {
        if (!Enter())
            return false;
        if (!m_stack.empty())
            return Push(Json::array());
        if (m_eForm == DocumentForm::kList && m_nDepth == 1)
        {
            m_reader.Mark();
            return true;
        }
        return NotARecord();
    }
    bool end_array()
    {
        --m_nDepth;
        if (!m_stack.empty())
            m_stack.pop_back();
        return true;
    }
    bool key(Json::string_t& strKey)
    {
        m_strKey = std::move(strKey);
        return true;
    }
    bool parse_error(std::size_t, const std::string&, const Json::exception& error)
    {
        if (m_reader.TooLong())
            return Refuse(kStatusUsage, Element() + ": a record may take at most " +
                                            std::to_string(kMostRecordBytes / 1024) +
                                            " KiB of the document");
        // 406: a number too large for a double, such as 1e400.
        const std::string strReason =
            error.id == 406 ? "a number that JSON cannot hold (" + ParserReason(error.what()) + ")"
                            : "not JSON: " + ParserReason(error.what());
        return Refuse(kStatusUsage, m_reader.Place() + ": " + strReason);
    }

    const std::optional<CliError>& Error() const { return m_error; }

private:
    // A record object opens at this depth: inside the list, or at the top.
    int RecordDepth() const { return m_eForm == DocumentForm::kList ? 2 : 1; }
    std::string Element() const { return "element " + std::to_string(m_nElement); }

    // Once the source has failed, what the parser makes of the bytes before is no fault of
    // the document: the end came too early.
    bool Refuse(int nStatus, const std::string& strReason)
    {
        if (m_error)
            return false;
        if (m_reader.Failed())
            m_error = CliError{kStatusBadFile, m_strPath,
                               std::string("cannot be read: ") + std::strerror(m_reader.Error())};
        else
            m_error = CliError{nStatus, m_strPath, strReason};
        return false;
    }
    bool NotARecord() { return Refuse(kStatusUsage, Element() + ": a record object is expected"); }

    bool Enter()
    {
        if (++m_nDepth <= kMostDocumentDepth)
            return true;
        return Refuse(kStatusUsage, m_reader.Place() + ": the document is nested deeper than " +
                                        std::to_string(kMostDocumentDepth) + " levels");
    }

    // A value inside the record: into the list or object it belongs to.
    bool Push(Json value)
    {
        Json& parent = *m_stack.back();
        Json* pValue = nullptr;
        if (parent.is_array())
        {
            parent.push_back(std::move(value));
            pValue = &parent.back();
        }
        else
            pValue = &(parent[m_strKey] = std::move(value));
        if (pValue->is_structured())
            m_stack.push_back(pValue);
        return true;
    }
    template <class T>
    bool Value(T&& value)
    {
        if (m_stack.empty())
            return NotARecord();
        return Push(Json(std::forward<T>(value)));
    }

    void EndRecord()
    {
        DocumentRecord record;
        record.strWhere = Element();
        if (m_record.contains("index"))
            record.nIndex = WholeNumber(m_record.at("index"), m_strPath, record.strWhere);
        else if (m_eForm == DocumentForm::kObjects)
            throw CliError{kStatusUsage, m_strPath,
                           record.strWhere + ": a record outside a list needs its \"index\""};
        else if (m_nElement > static_cast<std::size_t>(INT_MAX))
            throw CliError{kStatusOutOfRange, m_strPath,
                           record.strWhere + ": its place is beyond the range of indices"};
        else
            record.nIndex = static_cast<int>(m_nElement);
        record.object = std::move(m_record);
        m_record = Json();
        m_onRecord(record);
        ++m_nElement;
        m_reader.Mark();
    }

    static int WholeNumber(const Json& value, const std::string& strPath,
                           const std::string& strWhere)
    {
        try
        {
            return tavrel::cli::WholeNumber(value, strWhere + ": index");
        }
        catch (CliError& error)
        {
            error.strPath = strPath;
            throw;
        }
    }

    ByteReader& m_reader;
    DocumentForm m_eForm;
    const std::string& m_strPath;
    const std::function<void(DocumentRecord&)>& m_onRecord;
    int m_nDepth = 0;
    std::size_t m_nElement = 0;
    Json m_record;
    std::vector<Json*> m_stack;
    std::string m_strKey;
    std::optional<CliError> m_error;
};

} // namespace

void ReadApplyDocument(const DocumentSource& source, const std::string& strPath,
                       const std::function<void(DocumentRecord&)>& onRecord)
{
    ByteReader reader(source);
    const auto Unreadable = [&] {
        return CliError{kStatusBadFile, strPath,
                        std::string("cannot be read: ") + std::strerror(reader.Error())};
    };
    // A byte order mark, which some editors write, before anything else.
    static constexpr unsigned char kByteOrderMark[] = {0xEF, 0xBB, 0xBF};
    for (std::size_t i = 0; i < sizeof kByteOrderMark && reader.Peek() == kByteOrderMark[i]; ++i)
        reader.Advance();
    reader.SkipBlanks();
    if (reader.Failed())
        throw Unreadable();
    if (reader.AtEnd())
        throw CliError{kStatusUsage, strPath, "the document is empty: it holds no JSON"};
    const DocumentForm eForm = reader.Peek() == '[' ? DocumentForm::kList : DocumentForm::kObjects;
    RecordHandler handler(reader, eForm, strPath, onRecord);
    for (;;)
    {
        reader.Mark();
        if (!Json::sax_parse(ReaderIterator(&reader), ReaderIterator(), &handler,
                             Json::input_format_t::json, false))
            throw handler.Error().value_or(CliError{kStatusUsage, strPath, "not JSON"});
        reader.SkipBlanks();
        if (reader.Failed())
            throw Unreadable();
        if (reader.AtEnd())
            return;
        if (eForm == DocumentForm::kList)
            throw CliError{kStatusUsage, strPath,
                           reader.Place() + ": not JSON: text after the end of the list"};
    }
}

int WholeNumber(const Json& value, const std::string& strWhere)
{
    const auto OutOfRange = [&] {
        return CliError{
            kStatusOutOfRange, {}, strWhere + ": " + ValueText(value) + " is out of range"};
    };
    if (value.is_number_unsigned())
    {
        if (value.get<std::uint64_t>() > static_cast<std::uint64_t>(INT_MAX))
            throw OutOfRange();
        return static_cast<int>(value.get<std::uint64_t>());
    }
    if (value.is_number_integer())
    {
        const auto nValue = value.get<std::int64_t>();
        if (nValue < INT_MIN || nValue > INT_MAX)
            throw OutOfRange();
        return static_cast<int>(nValue);
    }
    // A whole number written with an exponent, or too long for 64 bits, comes as a double.
    if (value.is_number_float())
    {
        const double dValue = value.get<double>();
        if (std::isfinite(dValue) && std::trunc(dValue) == dValue &&
            (dValue < static_cast<double>(INT_MIN) || dValue > static_cast<double>(INT_MAX)))
            throw OutOfRange();
    }
    throw CliError{
        kStatusUsage, {}, strWhere + ": a whole number is expected, not " + ValueText(value)};
}

} // namespace tavrel::cli
