// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <nlohmann/json.hpp>

#include <cstddef>
#include <functional>
#include <string>

// The documents that apply reads, record by record: a list of record objects, one record
// object, or record objects one after another (JSON Lines). Only the record being read is held,
// so memory does not grow with the document.
namespace tavrel::cli
{

// Deepest nesting of lists and objects a document may have, the document's own list counted.
constexpr int kMostDocumentDepth = 64;
// Most bytes one record may take in a document, the blanks before it included.
constexpr std::size_t kMostRecordBytes = 1024 * 1024;

// Gives up to nSize bytes of the document into pBuffer: how many, 0 at its end, -1 when it
// cannot be read (errno says why).
using DocumentSource = std::function<long(char* pBuffer, std::size_t nSize)>;

// One record of a document: its index (its "index", or its place in the list) and its object.
// strWhere names it for messages ("element 3").
struct DocumentRecord
{
    int nIndex = 0;
    nlohmann::json object;
    std::string strWhere;
};

// Reads the document from source, giving each record to onRecord as soon as its object ends.
// Throws CliError with strPath (the document's path for messages): status 2 for a document that
// is empty, not JSON, nested deeper than kMostDocumentDepth, holds a number JSON cannot hold,
// an element that is not a record object, a record longer than kMostRecordBytes or a record
// outside a list without its "index"; status 4 for an index beyond the range of int; status 3
// when the source fails. What onRecord throws goes through.
void ReadApplyDocument(const DocumentSource& source, const std::string& strPath,
                       const std::function<void(DocumentRecord&)>& onRecord);

// value as an int. Throws CliError: status 2 when it is not a whole number, 4 when it is one
// beyond the range of int. strWhere names the value in the message.
int WholeNumber(const nlohmann::json& value, const std::string& strWhere);

} // namespace tavrel::cli
