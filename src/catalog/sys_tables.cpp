#include "catalog/sys_tables.h"

#include <span>
#include <string>
#include <vector>

namespace vx {

namespace {

// One column of a system base table as this system knows it: name, type
// code, maximum stored length, leaf offset (> 0 fixed offset, < 0 minus the
// variable-column ordinal) and whether the decoder extracts it.
struct ColumnLayout {
  const char* name;
  std::uint32_t type_code;
  std::uint32_t max_length;
  std::int16_t leaf_offset;
  std::int32_t read;
};

// The layouts are kept exactly as the catalogues need them, including the
// odd maximum lengths (SysSchObjs.nsclass 2, SysClsObjs.intprop 4, sysname
// 256 or 255).

// SysObjects (2000)
constexpr ColumnLayout kSysObjects[] = {
    {"name", 231, 256, -1, 1},
    {"id", 56, 4, 4, 1},
    {"xtype", 175, 2, 8, 1},
    {"uid", 52, 2, 12, 1},
    {"info", 52, 2, 14, 0},
    {"status", 56, 4, 16, 0},
    {"base_schema_ver", 56, 4, 20, 0},
    {"replinfo", 56, 4, 24, 0},
    {"parent_obj", 56, 4, 28, 1},
    {"crdate", 61, 8, 32, 0},
    {"ftcatid", 52, 2, 40, 0},
};

// SysColumns (2000)
constexpr ColumnLayout kSysColumns[] = {
    {"name", 231, 256, -1, 1},
    {"id", 56, 4, 4, 1},
    {"xtype", 48, 1, 8, 1},
    {"typestat", 48, 1, 9, 1},
    {"xusertype", 52, 2, 10, 1},
    {"length", 52, 2, 12, 1},
    {"xprec", 48, 1, 14, 1},
    {"xscale", 48, 1, 15, 1},
    {"colid", 52, 2, 16, 1},
    {"xoffset", 52, 2, 18, 1},
    {"bitpos", 48, 1, 20, 1},
    {"reserved", 48, 1, 21, 0},
    {"colstat", 52, 2, 22, 1},
    {"cdefault", 56, 4, 24, 1},
    {"domain", 56, 4, 28, 1},
    {"number", 52, 2, 32, 0},
    {"colorder", 52, 2, 34, 1},
    {"autoval", 165, 8000, -2, 1},
    {"offset", 52, 2, 36, 0},
    {"collationid", 56, 4, 38, 0},
    {"language", 56, 4, 42, 0},
    {"status", 56, 4, 46, 1},
};

// SysIndexes (2000)
constexpr ColumnLayout kSysIndexes[] = {
    {"id", 56, 4, 4, 1},
    {"status", 56, 4, 8, 1},
    {"first", 173, 6, 12, 1},
    {"indid", 52, 2, 18, 1},
    {"root", 173, 6, 20, 0},
    {"minlen", 52, 2, 26, 0},
    {"keycnt", 52, 2, 28, 1},
    {"groupid", 52, 2, 30, 0},
    {"dpages", 56, 4, 32, 1},
    {"reserved", 56, 4, 36, 0},
    {"used", 56, 4, 40, 0},
    {"rowcnt", 127, 8, 44, 1},
    {"rowmodctr", 56, 4, 52, 0},
    {"reserved3", 48, 1, 56, 0},
    {"reserved4", 48, 1, 57, 0},
    {"xmaxlen", 52, 2, 58, 0},
    {"maxirow", 52, 2, 60, 0},
    {"OrigFillFactor", 48, 1, 62, 1},
    {"StatVersion", 48, 1, 63, 0},
    {"reserved2", 56, 4, 64, 0},
    {"FirstIAM", 173, 6, 68, 1},
    {"impid", 52, 2, 74, 0},
    {"lockflags", 52, 2, 76, 0},
    {"pgmodctr", 56, 4, 78, 0},
    {"keys", 165, 1088, -1, 1},
    {"name", 231, 256, -2, 1},
    {"statblob", 34, 16, -3, 0},
};

// SysTypes (2000)
constexpr ColumnLayout kSysTypes[] = {
    {"name", 231, 256, -1, 1},
    {"xtype", 48, 1, 4, 1},
    {"status", 48, 1, 5, 1},
    {"xusertype", 52, 2, 6, 1},
    {"length", 52, 2, 8, 1},
    {"xprec", 48, 1, 10, 1},
    {"xscale", 48, 1, 11, 1},
    {"tdefault", 56, 4, 12, 1},
    {"domain", 56, 4, 16, 1},
    {"uid", 52, 2, 20, 1},
    {"reserved", 52, 2, 22, 0},
    {"collationid", 56, 4, 24, 0},
};

// SysProperties (2000)
constexpr ColumnLayout kSysProperties[] = {
    {"id", 56, 4, 4, 1},
    {"smallid", 52, 2, 8, 1},
    {"type", 48, 1, 10, 0},
    {"name", 231, 256, -1, 1},
    {"value", 98, 8016, -2, 1},
};

// SysUsers (2000)
constexpr ColumnLayout kSysUsers[] = {
    {"uid", 52, 2, 4, 1},
    {"status", 52, 2, 6, 0},
    {"name", 231, 256, -1, 1},
    {"sid", 165, 85, -2, 0},
    {"roles", 165, 2048, -3, 0},
    {"createdate", 61, 8, 8, 0},
    {"updatedate", 61, 8, 16, 0},
    {"altuid", 52, 2, 24, 0},
    {"password", 165, 256, -4, 0},
};

// SysComments (2000)
constexpr ColumnLayout kSysComments[] = {
    {"id", 56, 4, 4, 1},
    {"number", 52, 2, 8, 1},
    {"colid", 52, 2, 10, 1},
    {"status", 52, 2, 12, 1},
    {"ctext", 165, 8000, -1, 1},
};

// SysReferences (2000)
constexpr ColumnLayout kSysReferences[] = {
    {"constid", 56, 4, 4, 1},
    {"fkeyid", 56, 4, 8, 1},
    {"rkeyid", 56, 4, 12, 1},
    {"rkeyindid", 52, 2, 16, 0},
    {"keycnt", 52, 2, 18, 1},
    {"forkeys", 165, 32, -1, 1},
    {"refkeys", 165, 32, -2, 1},
};

// SysSchObjs (2005 and later)
constexpr ColumnLayout kSysSchObjs[] = {
    {"id", 56, 4, 4, 1},
    {"name", 231, 255, -1, 1},
    {"nsid", 56, 4, 8, 1},
    {"nsclass", 48, 2, 12, 1},
    {"status", 56, 4, 13, 1},
    {"type", 175, 2, 17, 1},
    {"pid", 56, 4, 19, 1},
    {"pclass", 48, 1, 23, 1},
    {"intprop", 56, 4, 24, 1},
    {"created", 61, 8, 28, 1},
    {"modified", 61, 8, 36, 1},
};

// SysColPars (2005 and later)
constexpr ColumnLayout kSysColPars[] = {
    {"id", 56, 4, 4, 1},
    {"number", 52, 2, 8, 1},
    {"colid", 56, 4, 10, 1},
    {"name", 231, 255, -1, 1},
    {"xtype", 48, 1, 14, 1},
    {"utype", 56, 4, 15, 1},
    {"length", 52, 2, 19, 1},
    {"prec", 48, 1, 21, 1},
    {"scale", 48, 1, 22, 1},
    {"collationid", 56, 4, 23, 1},
    {"status", 56, 4, 27, 1},
    {"maxinrow", 52, 2, 31, 1},
    {"xmlns", 56, 4, 33, 1},
    {"dflt", 56, 4, 37, 1},
    {"chk", 56, 4, 41, 1},
    {"idtval", 165, 255, -2, 1},
};

// SysIdxStats (2005 and later)
constexpr ColumnLayout kSysIdxStats[] = {
    {"id", 56, 4, 4, 1},
    {"indid", 56, 4, 8, 1},
    {"name", 231, 255, -1, 1},
    {"status", 56, 4, 12, 1},
    {"intprop", 56, 4, 16, 1},
    {"fillfact", 48, 1, 20, 1},
    {"type", 48, 1, 21, 1},
    {"tinyprop", 48, 1, 22, 1},
    {"dataspace", 56, 4, 23, 1},
    {"lobds", 56, 4, 27, 1},
    {"rowset", 127, 8, 31, 1},
};

// SysRowSets (2005 and later)
constexpr ColumnLayout kSysRowSets[] = {
    {"rowsetid", 127, 8, 4, 1},
    {"ownertype", 48, 1, 12, 1},
    {"idmajor", 56, 4, 13, 1},
    {"idminor", 56, 4, 17, 1},
    {"numpart", 56, 4, 21, 1},
    {"status", 56, 4, 25, 1},
    {"fgidfs", 52, 2, 29, 1},
    {"rcrows", 127, 8, 31, 1},
};

// SysRowSets from 2008: the same, then the partition's data compression.
constexpr ColumnLayout kSysRowSets2008[] = {
    {"rowsetid", 127, 8, 4, 1},  {"ownertype", 48, 1, 12, 1}, {"idmajor", 56, 4, 13, 1},
    {"idminor", 56, 4, 17, 1},   {"numpart", 56, 4, 21, 1},   {"status", 56, 4, 25, 1},
    {"fgidfs", 52, 2, 29, 1},    {"rcrows", 127, 8, 31, 1},   {"cmprlevel", 48, 1, 39, 1},
};

// SysRowSetcolumns (2005 and later)
constexpr ColumnLayout kSysRowSetcolumns[] = {
    {"rowsetid", 127, 8, 4, 1},
    {"rowsetcolid", 56, 4, 12, 1},
    {"hobtcolid", 56, 4, 16, 1},
    {"status", 56, 4, 20, 1},
    {"rcmodified", 127, 8, 24, 1},
    {"maxinrowlen", 52, 2, 32, 1},
};

// SysHobtcolumns (2005 and later)
constexpr ColumnLayout kSysHobtcolumns[] = {
    {"hobtid", 127, 8, 4, 1},
    {"hobtcolumnid", 56, 4, 12, 1},
    {"status", 56, 4, 16, 1},
    {"ordkey", 52, 2, 20, 1},
    {"xtype", 48, 1, 22, 1},
    {"length", 52, 2, 23, 1},
    {"prec", 48, 1, 25, 1},
    {"scale", 48, 1, 26, 1},
    {"collationid", 56, 4, 27, 1},
    {"offsetleaf", 52, 2, 31, 1},
    {"offsetint", 52, 2, 33, 1},
    {"bitposleaf", 48, 1, 35, 1},
    {"bitposint", 48, 1, 36, 1},
    {"nullbitleaf", 52, 2, 37, 1},
    {"nullbitint", 52, 2, 39, 1},
};

// SysAllocUnits (2005 and later)
constexpr ColumnLayout kSysAllocUnits[] = {
    {"auid", 127, 8, 4, 1},
    {"type", 48, 1, 12, 1},
    {"ownerid", 127, 8, 13, 1},
    {"status", 56, 4, 21, 1},
    {"fgid", 52, 2, 25, 1},
    {"pgfirst", 173, 6, 27, 1},
    {"pgroot", 173, 6, 33, 1},
    {"pgfirstiam", 173, 6, 39, 1},
    {"pcused", 127, 8, 45, 1},
    {"pcdata", 127, 8, 53, 1},
    {"pcreserved", 127, 8, 61, 1},
};

// SysIsCols (2005 and later)
constexpr ColumnLayout kSysIsCols[] = {
    {"idmajor", 56, 4, 4, 1},
    {"idminor", 56, 4, 8, 1},
    {"subid", 56, 4, 12, 1},
    {"status", 56, 4, 16, 1},
    {"intprop", 56, 4, 20, 1},
    {"tinyprop1", 48, 1, 24, 1},
    {"tinyprop2", 48, 1, 25, 1},
};

// SysScalarTypes (2005 and later)
constexpr ColumnLayout kSysScalarTypes[] = {
    {"id", 56, 4, 4, 1},
    {"schid", 56, 4, 8, 1},
    {"name", 231, 255, -1, 1},
    {"xtype", 48, 1, 12, 1},
    {"length", 52, 2, 13, 1},
    {"prec", 48, 1, 15, 1},
    {"scale", 48, 1, 16, 1},
    {"collationid", 56, 4, 17, 1},
    {"status", 56, 4, 21, 1},
    {"created", 61, 8, 25, 1},
    {"modified", 61, 8, 33, 1},
    {"dflt", 56, 4, 41, 1},
    {"chk", 56, 4, 45, 1},
};

// SysXprops (2005 and later)
constexpr ColumnLayout kSysXprops[] = {
    {"class", 48, 1, 4, 1},
    {"id", 56, 4, 5, 1},
    {"subid", 56, 4, 9, 1},
    {"name", 231, 255, -1, 1},
    {"value", 98, 255, -2, 1},
};

// SysObjValues (2005 and later)
constexpr ColumnLayout kSysObjValues[] = {
    {"valclass", 48, 1, 4, 1},
    {"objid", 56, 4, 5, 1},
    {"subobjid", 56, 4, 9, 1},
    {"valnum", 56, 4, 13, 1},
    {"value", 98, 255, -1, 1},
    {"imageval", 165, 255, -2, 1},
};

// SysSingleObjRefs (2005 and later)
constexpr ColumnLayout kSysSingleObjRefs[] = {
    {"class", 48, 1, 4, 1},
    {"depid", 56, 4, 5, 1},
    {"depsubid", 56, 4, 9, 1},
    {"indepid", 56, 4, 13, 1},
    {"indepsubid", 56, 4, 17, 1},
    {"status", 56, 4, 21, 1},
};

// SysOwners (2005 and later)
constexpr ColumnLayout kSysOwners[] = {
    {"id", 56, 4, 4, 1},
    {"name", 231, 255, -1, 1},
    {"type", 175, 1, 8, 1},
    {"sid", 165, 255, -2, 1},
    {"password", 165, 255, -3, 1},
    {"dfltsch", 231, 255, -4, 1},
    {"status", 56, 4, 9, 1},
    {"created", 61, 8, 13, 1},
    {"modified", 61, 8, 21, 1},
};

// SysClsObjs (2005 and later)
constexpr ColumnLayout kSysClsObjs[] = {
    {"class", 48, 1, 4, 1},
    {"id", 56, 4, 5, 1},
    {"name", 231, 256, -1, 1},
    {"status", 56, 4, 9, 1},
    {"type", 175, 2, 13, 1},
    {"intprop", 165, 4, 15, 1},
    {"created", 61, 8, 19, 1},
    {"modified", 61, 8, 27, 1},
};

// SysRSCols (2008 and later)
constexpr ColumnLayout kSysRSCols[] = {
    {"rsid", 127, 8, 4, 1},
    {"rscolid", 56, 4, 12, 1},
    {"hbcolid", 56, 4, 16, 1},
    {"rcmodified", 127, 8, 20, 1},
    {"ti", 56, 4, 28, 1},
    {"cid", 56, 4, 32, 1},
    {"ordkey", 52, 2, 36, 1},
    {"maxinrowlen", 52, 2, 38, 1},
    {"status", 56, 4, 40, 1},
    {"offset", 56, 4, 44, 1},
    {"nullbit", 56, 4, 48, 1},
    {"bitpos", 52, 2, 52, 1},
    {"colguid", 165, 16, -1, 1},
    {"dbfragid", 56, 4, 54, 1},
};

// Column k of a layout is column id k and physical column k.
void ApplyLayout(TableStore& store, const char* table_name, std::span<const ColumnLayout> layout) {
  std::vector<std::uint32_t> types, max_lengths, ids;
  std::vector<std::string> names;
  std::vector<std::int16_t> refs, leaf_offsets;
  std::vector<std::uint8_t> zeros;
  std::vector<std::int32_t> read_flags;
  std::uint32_t ordinal = 0;
  for (const ColumnLayout& column : layout) {
    ++ordinal;
    types.push_back(column.type_code);
    names.emplace_back(column.name);
    max_lengths.push_back(column.max_length);
    leaf_offsets.push_back(column.leaf_offset);
    ids.push_back(ordinal);
    refs.push_back(static_cast<std::int16_t>(ordinal));
    zeros.push_back(0);
    read_flags.push_back(column.read);
  }
  store.SetColumns(table_name, types, names, max_lengths, ids, refs, zeros, zeros, read_flags);
  store.SetPhysicalColumns(leaf_offsets, zeros, ids);
}

}  // namespace

CQuorvelSysTables2000::CQuorvelSysTables2000() {
  ApplyLayout(stores_[0], "SysObjects", kSysObjects);
  ApplyLayout(stores_[1], "SysColumns", kSysColumns);
  ApplyLayout(stores_[2], "SysIndexes", kSysIndexes);
  ApplyLayout(stores_[3], "SysTypes", kSysTypes);
  ApplyLayout(stores_[4], "SysProperties", kSysProperties);
  ApplyLayout(stores_[5], "SysUsers", kSysUsers);
  ApplyLayout(stores_[6], "SysComments", kSysComments);
  ApplyLayout(stores_[7], "SysReferences", kSysReferences);
}

TableStore* CQuorvelSysTables2000::Find(std::string_view name) {
  for (TableStore& store : stores_)
    if (store.Name() == name) return &store;
  return nullptr;
}

CQuorvelSysTables2005::CQuorvelSysTables2005() : CQuorvelSysTables2005(false) {}

CQuorvelSysTables2005::CQuorvelSysTables2005(bool with_compression) {
  ApplyLayout(stores_[0], "SysSchObjs", kSysSchObjs);
  ApplyLayout(stores_[1], "SysColPars", kSysColPars);
  ApplyLayout(stores_[2], "SysIdxStats", kSysIdxStats);
  if (with_compression)
    ApplyLayout(stores_[3], "SysRowSets", kSysRowSets2008);
  else
    ApplyLayout(stores_[3], "SysRowSets", kSysRowSets);
  ApplyLayout(stores_[4], "SysRowSetcolumns", kSysRowSetcolumns);
  ApplyLayout(stores_[5], "SysHobtcolumns", kSysHobtcolumns);
  ApplyLayout(stores_[6], "SysAllocUnits", kSysAllocUnits);
  ApplyLayout(stores_[7], "SysIsCols", kSysIsCols);
  ApplyLayout(stores_[8], "SysScalarTypes", kSysScalarTypes);
  ApplyLayout(stores_[9], "SysXprops", kSysXprops);
  ApplyLayout(stores_[10], "SysObjValues", kSysObjValues);
  ApplyLayout(stores_[11], "SysSingleObjRefs", kSysSingleObjRefs);
  ApplyLayout(stores_[12], "SysOwners", kSysOwners);
  ApplyLayout(stores_[13], "SysClsObjs", kSysClsObjs);
}

TableStore* CQuorvelSysTables2005::Find(std::string_view name) {
  for (std::size_t i = 0; i < StoreCount(); ++i)
    if (Store(i).Name() == name) return &Store(i);
  return nullptr;
}

CQuorvelSysTables2008::CQuorvelSysTables2008() : CQuorvelSysTables2005(true) {
  ApplyLayout(rs_cols_, "SysRSCols", kSysRSCols);
}

}  // namespace vx
