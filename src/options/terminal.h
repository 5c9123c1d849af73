#pragma once

namespace grouppost::options {

inline constexpr int kDefaultColumns = 80;

// Width in columns of the terminal on fd, from the terminal-size request;
// kDefaultColumns when fd is no terminal or the terminal reports 0 columns.
int ReadTerminalColumns(int fd);

// ReadTerminalColumns on standard input: the width the listing is laid out
// for unless a test supplies its own.
int ReadStdinColumns();

}  // namespace grouppost::options
