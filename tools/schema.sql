/* The question bank as Zephlin Print reads it: plain isql-fb input, SQL dialect 3.

   The file holds everything after CREATE DATABASE, so that callers choose the file name.
   Create a bank in one isql-fb run (embedded engine, as root or as a user who may use it):

     isql-fb -user SYSDBA -q <<EOF
     SET SQL DIALECT 3;
     CREATE DATABASE '/path/bank.fdb' PAGE_SIZE 8192 DEFAULT CHARACTER SET WIN1252;
     INPUT '/path/to/tools/schema.sql';
     EOF

   Table names are unquoted (stored upper-case); column names are double-quoted mixed-case
   identifiers, as the program's statements name them. The staff connection logs in as user
   Zephlin_Staff with role STAFFROLE; the role may read everything and write only the marks of a
   question. The one row of Options (version 262) is part of the schema; all other rows come
   from the demo builder or the tests. BAIL makes isql-fb stop at the first error, with a
   non-zero exit status. */

SET BAIL ON;
SET SQL DIALECT 3;
SET AUTODDL ON;

/* Domains of the media packages: Transparent is written as 'T' or 'F', GID as the braced
   38-character text of a GUID. */
CREATE DOMAIN BOOL AS CHAR(1) CHARACTER SET WIN1252 CHECK (VALUE IS NULL OR VALUE IN ('T', 'F'));
CREATE DOMAIN GUID AS CHAR(38) CHARACTER SET WIN1252;

/* FileIDs are unique across every package table of the database. */
CREATE GENERATOR GlobalFileIDGen;

SET TERM ^ ;
CREATE PROCEDURE GLOBAL_FILEID_GEN RETURNS ("FileID" INTEGER) AS
BEGIN
  "FileID" = GEN_ID(GlobalFileIDGen, 1);
END^
SET TERM ; ^

/* Database version of this schema; the program requires 262. One row. */
CREATE TABLE Options (
  "Version" INTEGER NOT NULL
);
INSERT INTO Options ("Version") VALUES (262);

/* Staff logins. "Logon" is stored upper-case (the login upper-cases what is typed);
   "Password" is compared exactly. */
CREATE TABLE AdminUsers (
  "AdminUserID" INTEGER NOT NULL,
  "Logon" VARCHAR(31) NOT NULL,
  "Password" VARCHAR(31) NOT NULL,
  "AdminLevel" SMALLINT DEFAULT 0 NOT NULL,
  "FullName" VARCHAR(80),
  PRIMARY KEY ("AdminUserID")
);
CREATE UNIQUE INDEX AdminUsers_Logon ON AdminUsers ("Logon");

CREATE TABLE Languages (
  "LanguageNumber" INTEGER NOT NULL,
  "LanguageName" VARCHAR(50) NOT NULL,
  PRIMARY KEY ("LanguageNumber")
);

/* Captions by StringID and language: printout strings (20-52, 100-170, 300-477) and the grade
   names that GradeDef points at. No unique key: a duplicate row is tolerated by the readers. */
CREATE TABLE Strings (
  "StringID" INTEGER NOT NULL,
  "LanguageNumber" INTEGER NOT NULL,
  "Value" VARCHAR(1000)
);
CREATE INDEX Strings_Language ON Strings ("LanguageNumber", "StringID");

/* Grades (school years); the name is Strings."Value" of "StringID" in the chosen language. */
CREATE TABLE GradeDef (
  "GradeNumber" INTEGER NOT NULL,
  "StringID" INTEGER NOT NULL,
  "DefaultSkin" INTEGER DEFAULT 0 NOT NULL,
  PRIMARY KEY ("GradeNumber")
);

/* Category trees per grade. "ParentID" 0 makes a root; roots of "CategoryType" 1 are the
   subjects, 11 and 12 the topics and sub-topics that questions are filed under. The key is
   indexed but not unique, so that a damaged bank (duplicates, orphans, cycles) can be built
   and read. */
CREATE TABLE Categories (
  "CategoryID" INTEGER NOT NULL,
  "GradeNumber" INTEGER NOT NULL,
  "ParentID" INTEGER DEFAULT 0 NOT NULL,
  "CategoryName" VARCHAR(150) NOT NULL,
  "DefaultSkin" INTEGER DEFAULT 0 NOT NULL,
  "CategoryType" SMALLINT DEFAULT 1 NOT NULL,
  "CategoryFlags" SMALLINT DEFAULT 0 NOT NULL,
  "Description" BLOB SUB_TYPE 1 SEGMENT SIZE 256
);
CREATE INDEX Categories_ID ON Categories ("CategoryID");
CREATE INDEX Categories_Grade ON Categories ("GradeNumber", "ParentID");

/* Exercises of a subject. The print client lists "TestMode" 1 and 5 only; "Available" is 'T'
   or 'F'; "NumQuestions" is how many questions a test draws (0 = all); "MarkAlloc" is the
   default marking, e.g. '2,4,3,2,P'. */
CREATE TABLE Exercises (
  "ExerciseID" INTEGER NOT NULL,
  "CategoryID" INTEGER NOT NULL,
  "ExName" VARCHAR(100) NOT NULL,
  "TestMode" SMALLINT DEFAULT 1 NOT NULL,
  "Available" BOOL DEFAULT 'T',
  "NumQuestions" INTEGER DEFAULT 0 NOT NULL,
  "MarkAlloc" VARCHAR(40) DEFAULT '2,4,3,2,P',
  PRIMARY KEY ("ExerciseID")
);
CREATE INDEX Exercises_Category ON Exercises ("CategoryID");

/* Questions: "Type" 1-6; "StemData" and "FeedbackData" are packed question and feedback
   records (zlib); "MarkAllocation" 0 means the exercise's default marks apply; "GraphicID" and
   "DocID" are RESOURCEPOOL FileIDs, 0 when the question has none. */
CREATE TABLE Questions (
  "QuestionID" INTEGER NOT NULL,
  "Type" SMALLINT NOT NULL,
  "StemData" BLOB SUB_TYPE 0 SEGMENT SIZE 256,
  "FeedbackData" BLOB SUB_TYPE 0 SEGMENT SIZE 256,
  "MarkAllocation" INTEGER DEFAULT 0 NOT NULL,
  "GraphicID" INTEGER DEFAULT 0 NOT NULL,
  "DocID" INTEGER DEFAULT 0 NOT NULL,
  PRIMARY KEY ("QuestionID")
);

/* The questions of an exercise in "QNum" order. */
CREATE TABLE ExerciseQuestions (
  "ExerciseID" INTEGER NOT NULL,
  "QuestionID" INTEGER NOT NULL,
  "QNum" INTEGER NOT NULL,
  PRIMARY KEY ("ExerciseID", "QuestionID")
);
CREATE INDEX ExerciseQuestions_Order ON ExerciseQuestions ("ExerciseID", "QNum");

CREATE TABLE QuestionCategories (
  "QuestionID" INTEGER NOT NULL,
  "CategoryID" INTEGER NOT NULL,
  PRIMARY KEY ("QuestionID", "CategoryID")
);

/* The resource pool: the media package RESOURCEPOOL with its trigger and indexes, exactly as the
   package code creates a package table. */
CREATE TABLE "RESOURCEPOOL" (
"FileID" INTEGER NOT NULL, "DimW" SMALLINT, "DimH" SMALLINT, "BitDepth" SMALLINT, "Flags" SMALLINT, "FileSize" INTEGER, "FileType" SMALLINT,
"SubType" INTEGER, "TransColour" INTEGER, "Transparent" BOOL, "Name" VARCHAR(150), "Caption" VARCHAR(250), "Folder" VARCHAR(150), "GID" GUID,
"Data" BLOB SUB_TYPE 0 SEGMENT SIZE 256, PRIMARY KEY ("FileID") );

SET TERM ^ ;
CREATE TRIGGER "GETNEXTRESOURCEPOOLFILEIDGEN" FOR "RESOURCEPOOL"
ACTIVE BEFORE INSERT POSITION 0 AS BEGIN
IF (NEW."FileID" IS NULL) THEN
NEW."FileID" = GEN_ID(GlobalFileIDGen, 1);
END^
SET TERM ; ^

CREATE UNIQUE INDEX "RESOURCEPOOL_Name" ON "RESOURCEPOOL"("Name", "FileType");
CREATE INDEX "RESOURCEPOOL_GID" ON "RESOURCEPOOL"("GID");
CREATE INDEX "RESOURCEPOOL_Folder" ON "RESOURCEPOOL"("FileType", "Folder");

/* The generator is used by the procedure and the trigger, which need their own grant. */
GRANT USAGE ON GENERATOR GlobalFileIDGen TO PROCEDURE GLOBAL_FILEID_GEN;
GRANT USAGE ON GENERATOR GlobalFileIDGen TO TRIGGER "GETNEXTRESOURCEPOOLFILEIDGEN";

/* The staff role: reads the whole bank, writes only a question's default marks. */
CREATE ROLE STAFFROLE;
GRANT SELECT ON Options TO ROLE STAFFROLE;
GRANT SELECT ON AdminUsers TO ROLE STAFFROLE;
GRANT SELECT ON Languages TO ROLE STAFFROLE;
GRANT SELECT ON Strings TO ROLE STAFFROLE;
GRANT SELECT ON GradeDef TO ROLE STAFFROLE;
GRANT SELECT ON Categories TO ROLE STAFFROLE;
GRANT SELECT ON Exercises TO ROLE STAFFROLE;
GRANT SELECT ON ExerciseQuestions TO ROLE STAFFROLE;
GRANT SELECT ON QuestionCategories TO ROLE STAFFROLE;
GRANT SELECT, UPDATE ("MarkAllocation") ON Questions TO ROLE STAFFROLE;
GRANT SELECT ON "RESOURCEPOOL" TO ROLE STAFFROLE;
GRANT EXECUTE ON PROCEDURE GLOBAL_FILEID_GEN TO ROLE STAFFROLE;
GRANT USAGE ON GENERATOR GlobalFileIDGen TO ROLE STAFFROLE;

/* The staff database user; its password is the settings packet's StaffPass (a server checks it,
   the embedded engine does not). */
GRANT STAFFROLE TO USER ZEPHLIN_STAFF;

COMMIT;
