/* A stand-in client library for the loader's tests. It exports the client's entry points by
   name; ZP_STUB_V5 leaves out the version-6 ones, ZP_STUB_MISSING leaves out isc_dsql_fetch.
   Attach and start hand out handle 1 so that a connection and a transaction can be driven. */
#include <stdint.h>

/* Each status slot is as wide as a pointer, as intptr_t makes it on the platform the stub is built
   for. */
typedef intptr_t status_t;

/* Writes the first three status slots as a successful client call leaves them: 1, then error code
   0, then the terminating 0. */
static void ok(status_t* status) {
  status[0] = 1;
  status[1] = 0;
  status[2] = 0;
}

/* Each STUB exports a symbol of that name that takes no arguments and returns 0, which is enough
   for a lookup by name to succeed. */
#define STUB(name) \
  int name(void) { return 0; }

/* The other arguments are ignored, so any database name attaches. */
int isc_attach_database(status_t* status, short n, const char* name, unsigned* handle, short d,
                        const char* dpb) {
  (void)n, (void)name, (void)d, (void)dpb;
  ok(status);
  *handle = 1;
  return 0;
}
/* Zeroing the handle marks the connection as closed for the caller. */
int isc_detach_database(status_t* status, unsigned* handle) {
  ok(status);
  *handle = 0;
  return 0;
}
/* Hands out handle 1 whatever the count or transaction block. */
int isc_start_multiple(status_t* status, unsigned* handle, short count, void* teb) {
  (void)count, (void)teb;
  ok(status);
  *handle = 1;
  return 0;
}
/* Commit and rollback end the transaction by zeroing its handle. */
int isc_commit_transaction(status_t* status, unsigned* handle) {
  ok(status);
  *handle = 0;
  return 0;
}
int isc_rollback_transaction(status_t* status, unsigned* handle) {
  ok(status);
  *handle = 0;
  return 0;
}
/* Leaves the handle at 1, so the transaction stays open; the loader test commits it afterwards. */
int isc_commit_retaining(status_t* status, unsigned* handle) {
  (void)handle;
  ok(status);
  return 0;
}

/* Entry points shared by both stub versions. */
STUB(BLOB_get) STUB(BLOB_put) STUB(isc_sqlcode) STUB(isc_sql_interprete) STUB(isc_interprete)
STUB(isc_vax_integer) STUB(isc_blob_info) STUB(isc_open_blob2) STUB(isc_close_blob)
STUB(isc_get_segment) STUB(isc_put_segment) STUB(isc_create_blob2) STUB(isc_decode_date)
STUB(isc_encode_date) STUB(isc_dsql_free_statement) STUB(isc_dsql_execute2)
STUB(isc_dsql_execute) STUB(isc_dsql_set_cursor_name) STUB(isc_dsql_sql_info)
STUB(isc_dsql_alloc_statement2) STUB(isc_dsql_prepare) STUB(isc_dsql_describe_bind)
STUB(isc_dsql_describe) STUB(isc_dsql_execute_immediate) STUB(isc_drop_database)
STUB(isc_database_info) STUB(isc_cancel_events) STUB(isc_que_events) STUB(isc_event_counts)
STUB(isc_event_block) STUB(isc_free) STUB(isc_add_user) STUB(isc_delete_user)
STUB(isc_modify_user) STUB(isc_prepare_transaction) STUB(isc_prepare_transaction2)

#ifndef ZP_STUB_MISSING
STUB(isc_dsql_fetch)
#endif

#ifndef ZP_STUB_V5
int isc_rollback_retaining(status_t* status, unsigned* handle) {
  (void)handle;
  ok(status);
  return 0;
}
/* Version-6 entry points: built with ZP_STUB_V5 they are absent, and the loader test expects
   GetClientVersion to report 5. */
STUB(isc_service_attach) STUB(isc_service_detach) STUB(isc_service_query)
STUB(isc_service_start) STUB(isc_decode_sql_date) STUB(isc_decode_sql_time)
STUB(isc_decode_timestamp) STUB(isc_encode_sql_date) STUB(isc_encode_sql_time)
STUB(isc_encode_timestamp)
#endif
