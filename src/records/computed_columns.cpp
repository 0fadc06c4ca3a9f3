#include "records/computed_columns.h"

#include <cstdio>
#include <set>

#include "records/computed_value.h"
#include "records/sql_convert.h"
#include "records/value_parts.h"
#include "support/file_manager.h"
#include "support/scratch_folder.h"

namespace vx {

bool ComputedColumnInfo::Any() const {
  for (std::uint8_t f : flags)
    if (f != 0) return true;
  return false;
}

const std::string& ComputedColumnInfo::Definition(std::size_t column) const {
  static const std::string kNone;
  return column < definitions.size() ? definitions[column] : kNone;
}

namespace {

std::mutex g_reporter_mutex;
ComputedColumnReporter g_reporter = [](const ComputedColumnProblem& p) {
  std::fprintf(stderr, "%s.%s: computed column %s: %s\n", p.table.c_str(), p.column.c_str(),
               p.every_row ? "not evaluated, its values are NULL" : "some values are NULL", p.reason.c_str());
};
std::set<std::string> g_reported;

// The type of descriptor column k as the evaluator sees it.
SqlType ColumnType(const ColumnDescriptorSet& c, std::size_t k) {
  SqlType t;
  t.code = c.type_codes[k];
  const std::uint32_t length = k < c.max_lengths.size() ? c.max_lengths[k] : 0;
  // (max) columns have the length 0xFFFF (a 16-bit -1) in the catalogue.
  t.length = length == 0xFFFF || length > 0x7FFFFFFF ? -1 : static_cast<std::int32_t>(length);
  t.precision = k < c.precisions.size() ? c.precisions[k] : 0;
  t.scale = k < c.scales.size() ? c.scales[k] : 0;
  if (ClassOf(t.code) == SqlClass::kText || t.code == sqltype::kVarBinary || t.code == sqltype::kBinary) return t;
  return Normalized(t);
}

bool IsScratchPath(const std::string& path) {
  const std::string folder = CFileManager().GetLargeValueFolder();
  if (ScratchFolder::Get().empty() || path.size() <= folder.size() || path.compare(0, folder.size(), folder) != 0)
    return false;
  return path.find('/', folder.size()) == std::string::npos;
}

// The value of one stored item of a column of `type`.
std::optional<SqlValue> ItemValue(const ITEM& item, const SqlType& type, std::string& why) {
  if (item.IsEmptyValue()) {
    SqlValue v = SqlValue::Null(type);
    v.is_null = false;
    return v;
  }
  if (item.bytes.empty() || item.IsNullMarker()) return SqlValue::Null(type);
  if (item.literal != 0) {
    why = "a column it reads was not read from the record";
    return std::nullopt;
  }
  std::optional<SqlValue> v;
  if (item.large_object) {
    const std::string path = LargeValuePath(item);
    const auto data = IsScratchPath(path) ? ReadWholeFile(path) : std::nullopt;
    if (!data) {
      why = "a value it reads is kept off the row and was not gathered";
      return std::nullopt;
    }
    v = ValueFromStored(ByteSpan(*data), type);
  } else {
    v = ValueFromStored(ItemBytes(item), type);
  }
  if (!v) why = "a value it reads does not fit its column's type";
  return v;
}


}  // namespace

struct ComputedColumns::Plan {
  struct Column {
    std::size_t index = 0;
    SqlType type;
    std::unique_ptr<ComputedExpression> expression;  // null when not evaluated
  };
  std::vector<SqlType> input_types;
  std::vector<Column> columns;
};

ComputedColumns::ComputedColumns(ComputedColumnInfo info) : info_(std::move(info)) {}
ComputedColumns::~ComputedColumns() = default;

void ComputedColumns::Report(ComputedColumnProblem problem) const {
  {
    std::lock_guard lock(problems_mutex_);
    for (const ComputedColumnProblem& p : problems_)
      if (p.column == problem.column) return;
    problems_.push_back(problem);
  }
  std::lock_guard lock(g_reporter_mutex);
  if (!g_reported.insert(problem.table + "\n" + problem.column).second || !g_reporter) return;
  g_reporter(problem);
}

std::vector<ComputedColumnProblem> ComputedColumns::Problems() const {
  std::lock_guard lock(problems_mutex_);
  return problems_;
}

void ComputedColumns::Compile(const TableStore& table) const {
  auto plan = std::make_unique<Plan>();
  const ColumnDescriptorSet& c = table.Columns();
  std::vector<ComputedInputColumn> inputs;
  for (std::size_t k = 0; k < c.Count(); ++k) {
    plan->input_types.push_back(ColumnType(c, k));
    // Computed columns cannot name one another: only stored ones are inputs.
    SqlType input = plan->input_types.back();
    if (info_.IsComputed(k) && !info_.IsPersisted(k)) input.code = 0;
    inputs.push_back({k < c.names.size() ? c.names[k] : std::string(), input});
  }
  for (std::size_t k = 0; k < c.Count(); ++k) {
    if (!info_.IsComputed(k) || info_.IsPersisted(k)) continue;
    Plan::Column column;
    column.index = k;
    column.type = plan->input_types[k];
    std::string why;
    const std::string& definition = info_.Definition(k);
    if (definition.empty()) {
      why = "its definition is not in the catalogue";
    } else if (ClassOf(column.type.code) == SqlClass::kUnknown) {
      why = "its type is not one the evaluation makes";
    } else {
      column.expression = ComputedExpression::Compile(definition, inputs, why);
    }
    if (!column.expression)
      Report({table.Name(), inputs[k].name, why + " (definition: " + definition + ")", true});
    plan->columns.push_back(std::move(column));
  }
  plan_ = std::move(plan);
}

void ComputedColumns::FillRow(const TableStore& table, std::vector<ITEM>& row) const {
  std::call_once(compiled_, [&] { Compile(table); });
  const Plan& plan = *plan_;
  const ComputedExpression::ColumnReader read = [&](std::size_t k, std::string& why) -> std::optional<SqlValue> {
    if (k >= row.size() || k >= plan.input_types.size()) {
      why = "a column it reads is missing from the row";
      return std::nullopt;
    }
    return ItemValue(row[k], plan.input_types[k], why);
  };
  std::vector<std::uint8_t> bytes;
  for (const Plan::Column& column : plan.columns) {
    if (column.index >= row.size()) continue;
    ITEM& item = row[column.index];
    item.large_object = 0;
    if (!column.expression) {
      item.SetMarker(kNullMarker, 0);
      continue;
    }
    std::string why;
    auto value = column.expression->Evaluate(read, why);
    if (value) value = ConvertValue(*value, column.type, 0, why);
    if (!value) {
      item.SetMarker(kNullMarker, 0);
      const std::string& name = column.index < table.Columns().names.size() ? table.Columns().names[column.index]
                                                                            : std::string();
      Report({table.Name(), name, why, false});
      continue;
    }
    if (value->is_null) {
      item.SetMarker(kNullMarker, 0);
    } else if (!StoredFromValue(*value, bytes)) {
      item.SetMarker(kNullMarker, 0);
    } else if (bytes.empty()) {
      item.SetEmptyValue();
    } else {
      item.SetRaw(ByteSpan(bytes), 0);
      item.literal = 0;
    }
  }
}

void AttachComputedColumns(TableStore& table, ComputedColumnInfo info) {
  if (!info.Any()) return DetachComputedColumns(table);
  const ColumnDescriptorSet& c = table.Columns();
  info.flags.resize(c.Count(), 0);
  info.definitions.resize(c.Count());
  table.SetComputedColumns(std::make_shared<const ComputedColumns>(std::move(info)));
}

void DetachComputedColumns(TableStore& table) { table.SetComputedColumns(nullptr); }

std::shared_ptr<const ComputedColumns> ComputedColumnsOf(const TableStore& table) { return table.Computed(); }

void SetComputedColumnReporter(ComputedColumnReporter reporter) {
  std::lock_guard lock(g_reporter_mutex);
  g_reporter = std::move(reporter);
}

}  // namespace vx
