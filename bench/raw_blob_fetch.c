/* The floor for loading question records: the same select through the raw Firebird C API,
   fetching every StemData blob into a buffer and nothing more (no inflate, no parse). Returns
   the number of rows, or -1 with the error printed. sized: each blob's length asked first and
   reading stopped there, instead of the usual reading to the end marker (which the client
   library answers with an exception inside). */
#include <ibase.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static int failed(const ISC_STATUS* status, const char* what) {
  char text[512];
  const ISC_STATUS* v = status;
  fprintf(stderr, "%s failed:", what);
  while (fb_interpret(text, sizeof text, &v) > 0) fprintf(stderr, " %s", text);
  fprintf(stderr, "\n");
  return -1;
}

long raw_fetch_question_blobs(const char* path, int sized, long long* bytes) {
  ISC_STATUS_ARRAY status;
  isc_db_handle db = 0;
  isc_tr_handle tr = 0;
  isc_stmt_handle stmt = 0;
  char dpb[64];
  int n = 0;
  dpb[n++] = isc_dpb_version1;
  dpb[n++] = isc_dpb_user_name;
  dpb[n++] = 6;
  memcpy(dpb + n, "SYSDBA", 6);
  n += 6;
  if (isc_attach_database(status, 0, path, &db, (short)n, dpb)) return failed(status, "attach");
  static char tpb[] = {isc_tpb_version3, isc_tpb_read, isc_tpb_read_committed, isc_tpb_rec_version,
                       isc_tpb_nowait};
  if (isc_start_transaction(status, &tr, 1, &db, (unsigned short)sizeof tpb, tpb))
    return failed(status, "start");
  XSQLDA* out = (XSQLDA*)calloc(1, XSQLDA_LENGTH(3));
  out->version = SQLDA_VERSION1;
  out->sqln = 3;
  if (isc_dsql_allocate_statement(status, &db, &stmt)) return failed(status, "allocate");
  const char* sql = "SELECT \"QuestionID\", \"Type\", \"StemData\" FROM Questions";
  if (isc_dsql_prepare(status, &tr, &stmt, 0, sql, 3, out)) return failed(status, "prepare");
  ISC_LONG id;
  short type;
  ISC_QUAD blobId;
  short nulls[3];
  out->sqlvar[0].sqldata = (char*)&id;
  out->sqlvar[1].sqldata = (char*)&type;
  out->sqlvar[2].sqldata = (char*)&blobId;
  for (int i = 0; i < 3; ++i) out->sqlvar[i].sqlind = &nulls[i];
  if (isc_dsql_execute(status, &tr, &stmt, 1, NULL)) return failed(status, "execute");
  static char buffer[32768];
  long rows = 0;
  *bytes = 0;
  ISC_STATUS fetch;
  while ((fetch = isc_dsql_fetch(status, &stmt, 1, out)) == 0) {
    ++rows;
    if (nulls[2] == -1) continue;
    isc_blob_handle blob = 0;
    if (isc_open_blob2(status, &db, &tr, &blob, &blobId, 0, NULL))
      return failed(status, "open blob");
    long length = -1, have = 0;
    if (sized) {
      char item = isc_info_blob_total_length, info[32];
      if (isc_blob_info(status, &blob, 1, &item, sizeof info, info)) return failed(status, "info");
      length = isc_vax_integer(info + 3, (short)isc_vax_integer(info + 1, 2));
    }
    while (length < 0 || have < length) {
      unsigned short got = 0;
      ISC_STATUS r = isc_get_segment(status, &blob, &got, sizeof buffer, buffer);
      if (r == isc_segstr_eof) break;
      if (r != 0 && r != isc_segment) return failed(status, "read blob");
      have += got;
    }
    *bytes += have;
    isc_close_blob(status, &blob);
  }
  if (fetch != 100) return failed(status, "fetch");
  isc_dsql_free_statement(status, &stmt, DSQL_drop);
  isc_commit_transaction(status, &tr);
  isc_detach_database(status, &db);
  free(out);
  return rows;
}
