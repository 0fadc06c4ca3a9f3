// The steps that follow the page scan: the object catalogue and the column
// builders of each version family. These are the entry points the catalogue
// code fills in; until then they do nothing and report success.
#include "engine/quorvel_sql_parser.h"

namespace vx {

void CQuorvelSQLParser::BuildObjectCatalogue() {}

bool CQuorvelSQLParser::ParseUserTableColumnInfo2000Standard() { return true; }
bool CQuorvelSQLParser::ParseUserTableColumnInfo2000() { return true; }
bool CQuorvelSQLParser::ParseUserTableColumnInfo2005Standard() { return true; }
bool CQuorvelSQLParser::ParseUserTableColumnInfo2005() { return true; }
bool CQuorvelSQLParser::ParseUserTableColumnInfo2008Standard() { return true; }
bool CQuorvelSQLParser::ParseUserTableColumnInfo2008() { return true; }

}  // namespace vx
