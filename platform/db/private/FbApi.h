#pragma once
// The client library's entry-point table. Private to platform/db: only its .cpp files include
// this, so no user of the database components ever sees ibase.h or a Firebird handle.
#include <ibase.h>

#include <string>

// Required entry points, in binding order; a library lacking any of them is refused.
#define ZP_FB_REQUIRED(X)                                                                          \
  X(BLOB_get)                                                                                      \
  X(BLOB_put)                                                                                      \
  X(isc_sqlcode)                                                                                   \
  X(isc_sql_interprete) X(isc_interprete) X(isc_vax_integer) X(isc_blob_info) X(isc_open_blob2)    \
      X(isc_close_blob) X(isc_get_segment) X(isc_put_segment) X(isc_create_blob2)                  \
          X(isc_decode_date) X(isc_encode_date) X(isc_dsql_free_statement) X(isc_dsql_execute2)    \
              X(isc_dsql_execute) X(isc_dsql_set_cursor_name) X(isc_dsql_fetch)                    \
                  X(isc_dsql_sql_info) X(isc_dsql_alloc_statement2) X(isc_dsql_prepare)            \
                      X(isc_dsql_describe_bind) X(isc_dsql_describe) X(isc_dsql_execute_immediate) \
                          X(isc_drop_database) X(isc_detach_database) X(isc_attach_database)       \
                              X(isc_database_info) X(isc_start_multiple) X(isc_commit_transaction) \
                                  X(isc_commit_retaining) X(isc_rollback_transaction)              \
                                      X(isc_cancel_events) X(isc_que_events) X(isc_event_counts)   \
                                          X(isc_event_block) X(isc_free) X(isc_add_user)           \
                                              X(isc_delete_user) X(isc_modify_user)                \
                                                  X(isc_prepare_transaction)                       \
                                                      X(isc_prepare_transaction2)

// Bound when the library has isc_rollback_retaining (a version-6 client), else replaced by
// stand-ins that raise EIBClientError code 3.
#define ZP_FB_V6(X)                                                                          \
  X(isc_service_attach)                                                                      \
  X(isc_service_detach)                                                                      \
  X(isc_service_query)                                                                       \
  X(isc_service_start) X(isc_decode_sql_date) X(isc_decode_sql_time) X(isc_decode_timestamp) \
      X(isc_encode_sql_date) X(isc_encode_sql_time) X(isc_encode_timestamp)

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
struct TFbApi {
#define ZP_FB_FIELD(name) decltype(&::name) name = nullptr;
  ZP_FB_REQUIRED(ZP_FB_FIELD)
  decltype(&::isc_rollback_retaining) isc_rollback_retaining = nullptr;
  ZP_FB_V6(ZP_FB_FIELD)
#undef ZP_FB_FIELD
  // Optional: the bounded form of isc_interprete, used for messages when the library has it.
  decltype(&::fb_interpret) fb_interpret = nullptr;
  // Optional: closes a connection's client side from another thread (bounded calls).
  decltype(&::fb_cancel_operation) fb_cancel_operation = nullptr;
};
#pragma GCC diagnostic pop

// The bound table; runs CheckClientLoaded first, so it raises when no library can be loaded.
const TFbApi& FbApi();

// Turns a failed status vector into an EIBError carrying the server's text; context names the
// operation ("attach", "prepare", ...).
[[noreturn]] void RaiseIBError(const ISC_STATUS* status, const std::string& context);

// Calls through the table and raises on a failed status.
#define ZP_FB_CHECK(call, context)                                                      \
  do {                                                                                  \
    if ((call) != 0 && status[0] == 1 && status[1] != 0) RaiseIBError(status, context); \
  } while (0)
