#pragma once
// The log's header line exactly as the program writes it, written out here
// rather than taken from the writer, so that the reader is held to the
// format itself.

#include <string>

inline const std::string kLogHeader =
    "\"Date\",\"Time\",\"Customer\",\"Reference Number\",\"PS1 Set\",\"PS1 Read\",\"PS2 "
    "Set\",\"PS2 Read\",\"PS3 Set\",\"PS3 Read\",\"PS4 Set\",\"PS4 Read\",\"PS5 Set\",\"PS5 "
    "Read\",\"PS6 Set\",\"PS6 Read\",\"PS7 Set\",\"PS7 Read\",\"PS8 Set\",\"PS8 Read\",\"Time "
    "Set\",\"Time Left\"\r\n";
