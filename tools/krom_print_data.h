// krom-print's data: rows of CSV (RFC 4180, read with libcsv) or JSON Lines, read a piece
// at a time so that a file of any length takes the same memory.
#pragma once

#include <csignal>
#include <cstdio>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "krom_print_template.h"

namespace kprint {

struct DataOptions {
    std::string format;  // "csv", "jsonl" or "" (from the file's name)
    char delimiter = ',';
    std::string encoding = "UTF-8";  // the file's
    const volatile std::sig_atomic_t* stop = nullptr;  // set by a signal: a read it breaks ends the data
};

// One record of the data: its number (1 = the first after a CSV's header), the values of the
// template's columns, or what is wrong with it.
struct Record {
    long long number = 0;
    Row values;
    std::string error;  // "" when the record is good
};

class DataReader {
public:
    // Opens path ("-" standard input) for the columns the template names; throws Error when
    // the file cannot be read or its header lacks a column.
    DataReader(const std::string& path, const DataOptions& options, const std::vector<std::string>& columns);
    ~DataReader();
    DataReader(const DataReader&) = delete;
    DataReader& operator=(const DataReader&) = delete;

    // The next record; false at the end. Throws Error for faults of the whole file (bad
    // encoding, a quote never closed).
    bool next(Record& record);

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
};

// The number of records in a data file, for the progress bar (-1 when not known).
long long count_records(const std::string& path, const DataOptions& options);

}  // namespace kprint
