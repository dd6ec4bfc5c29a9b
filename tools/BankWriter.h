#pragma once
// Writes a demo bank into a new Firebird database file: isql-fb creates it from the schema,
// then the rows go in through the database components (embedded engine).
#include <string>
#include <vector>

#include "DemoContent.h"

// The isql-fb script that creates the database and applies the schema.
std::string SchemaScript(const std::string& databasePath, const std::string& schemaPath);

// Creates databasePath (which must not exist) with the schema and the bank's rows; throws
// std::runtime_error with isql-fb's output when it fails.
void WriteBankDatabase(const DemoBank& bank, const std::string& databasePath,
                       const std::string& schemaPath, const std::string& workFolder);

// Runs a program with arguments, stdin from a file (empty: none), stdout and stderr captured;
// returns the exit status (-1 when it could not be started).
int RunProgram(const std::vector<std::string>& argv, const std::string& stdinPath,
               std::string& output);
