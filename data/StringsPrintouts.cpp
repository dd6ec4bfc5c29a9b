/*
 * Builds the caption query for three StringID ranges. When LoadingLanguage is positive, it is
 * limited to that language.
 */
#include "StringsPrintouts.h"

std::string TKVStringProxy_Printout::GetSQL() {
  std::string sql =
      "SELECT \"StringID\", \"LanguageNumber\", \"Value\" FROM Strings WHERE ( (\"StringID\" "
      "BETWEEN 20 AND 52) OR (\"StringID\" BETWEEN 100 AND 170) OR (\"StringID\" BETWEEN 300 AND "
      "477) )";
  if (LoadingLanguage > 0) sql += " AND \"LanguageNumber\" = " + std::to_string(LoadingLanguage);
  sql += " ORDER BY \"LanguageNumber\"";
  return sql;
}
