// The column-layout file of one object ("ColumnInfo_%d_Temp" in the scratch
// folder's COLUMNINFO sub-folder): a user table's column descriptor, saved
// right after the catalogue is read and loaded whenever the table is shown
// or saved.
//
// Layout, little-endian: thirteen blocks, each a u32 byte count N and N
// bytes, then the in-row allocation unit id (u64, no count):
//   type codes u32 | maximum lengths u32 | column ids u32 |
//   physical column references i16 | precisions u8 | scales u8 |
//   read flags i32 | names, one 256-byte UTF-16LE slot each (at most 128
//   code units, zero padded) | leaf offsets i16 | bit positions u8 |
//   physical column ids u32 | identity seeds i32 | identity increments i32
// The blocks have one entry per column, except the three physical-column
// blocks (one per physical column) and the references, of which there is
// one per column id from 2005 on (more than the columns after a drop).
//
// A table with computed columns has two more blocks after the allocation
// unit id: the computed-column flags (u8 per column, kComputedColumn |
// kPersistedColumn) and the definitions (per column a u32 byte count and
// that many bytes of UTF-8, empty where there is none). They come from, and
// go to, the facts attached to the store (records/computed_columns.h).
#pragma once

#include <cstdint>
#include <string>

#include "storage/table_store.h"

namespace vx {

// The descriptor file name of an object id.
std::string ColumnInfoFileName(std::uint32_t object_id);
// Its full path; creates the COLUMNINFO folder when missing.
std::string ColumnInfoFilePath(std::uint32_t object_id);

// Writes the descriptor from the start of the file (created when missing).
// On failure `error` is the system's message (at most 511 characters).
bool SaveColumnDescriptor(const TableStore& descriptor, const std::string& path, std::string& error);

// Appends the file's columns, physical columns and identity values to those
// the descriptor already holds and takes the file's allocation unit id.
// Fails only when the file cannot be opened; a cut-short file yields the
// entries that are whole.
bool LoadColumnDescriptor(TableStore& descriptor, const std::string& path);

}  // namespace vx
