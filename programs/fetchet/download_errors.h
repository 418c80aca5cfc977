// Fetchet's error boxes and the texts of failed transfers.
#pragma once

#include "platform/transfer.h"

#include <string>

namespace fetchet {

using platform::Outcome;
using platform::TransferResult;

// A box titled "Downloading Error" with the two parts joined, at most 255 characters.
void download_error(const std::string &first, const std::string &second);

// The box for a failed transfer of url (or of the file for a failed write).
void transfer_error(const TransferResult &result, const std::string &url, const std::string &file);

} // namespace fetchet
