#pragma once
// The records schema as numbered migrations. The database keeps the number of the last
// one it ran (table velmira_schema); opening runs the later ones in order, each in one
// transaction. A migration is never changed once shipped: a change is a new one.

#include <span>
#include <string_view>

#include "records/sql_connection.h"

namespace velmira::records {

struct Migration {
    int version;
    std::string_view sql;  // the same text for both dialects
};

std::span<const Migration> Migrations();
int LatestSchemaVersion();

} // namespace velmira::records
