/* The SNMP bench's library reference: one long-lived net-snmp session (engine discovered
 * and keys derived once, as the dashboard's engine caches them) repeating a walk or a GET.
 *
 * Usage: bench_snmp_libref [net-snmp tool options] AGENT walk|get OID REPEAT
 * Prints {"varBinds": N, "timesMs": [...]}, N being the varbinds of the last operation.
 * A walk is GETBULK with 25 repetitions, as the engine and snmpbulkwalk -Cr25 do it. */
#include <net-snmp/net-snmp-config.h>
#include <net-snmp/net-snmp-includes.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

static double nowMs(void) {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return t.tv_sec * 1000.0 + t.tv_nsec / 1e6;
}

/* One request and its answer; NULL (after a message on stderr) on any failure. */
static netsnmp_pdu* exchange(void* session, netsnmp_pdu* request) {
  netsnmp_pdu* response = NULL;
  const int status = snmp_sess_synch_response(session, request, &response);
  if (status != STAT_SUCCESS || !response || response->errstat != SNMP_ERR_NOERROR) {
    fprintf(stderr, "request failed (status %d)\n", status);
    if (response) snmp_free_pdu(response);
    return NULL;
  }
  return response;
}

static long walk(void* session, const oid* root, size_t rootLen) {
  oid current[MAX_OID_LEN];
  size_t currentLen = rootLen;
  memcpy(current, root, rootLen * sizeof(oid));
  long count = 0;
  for (;;) {
    netsnmp_pdu* request = snmp_pdu_create(SNMP_MSG_GETBULK);
    request->non_repeaters = 0;
    request->max_repetitions = 25;
    snmp_add_null_var(request, current, currentLen);
    netsnmp_pdu* response = exchange(session, request);
    if (!response) return -1;
    int done = response->variables == NULL;
    for (netsnmp_variable_list* v = response->variables; v; v = v->next_variable) {
      if (v->type == SNMP_ENDOFMIBVIEW || v->type == SNMP_NOSUCHOBJECT || v->type == SNMP_NOSUCHINSTANCE ||
          v->name_length < rootLen || snmp_oid_compare(root, rootLen, v->name, rootLen) != 0 ||
          snmp_oid_compare(v->name, v->name_length, current, currentLen) <= 0) {
        done = 1;
        break;
      }
      ++count;
      memcpy(current, v->name, v->name_length * sizeof(oid));
      currentLen = v->name_length;
    }
    snmp_free_pdu(response);
    if (done) return count;
  }
}

static long get(void* session, const oid* name, size_t nameLen) {
  netsnmp_pdu* request = snmp_pdu_create(SNMP_MSG_GET);
  snmp_add_null_var(request, name, nameLen);
  netsnmp_pdu* response = exchange(session, request);
  if (!response) return -1;
  long count = 0;
  for (netsnmp_variable_list* v = response->variables; v; v = v->next_variable) ++count;
  snmp_free_pdu(response);
  return count;
}

int main(int argc, char** argv) {
  netsnmp_session settings;
  const int first = snmp_parse_args(argc, argv, &settings, "", NULL);
  if (first < 0 || argc - first != 3) {
    fprintf(stderr, "usage: %s [options] AGENT walk|get OID REPEAT\n", argv[0]);
    return 2;
  }
  const char* op = argv[first];
  oid name[MAX_OID_LEN];
  size_t nameLen = MAX_OID_LEN;
  if (!read_objid(argv[first + 1], name, &nameLen)) {
    fprintf(stderr, "bad OID %s\n", argv[first + 1]);
    return 2;
  }
  const int repeat = atoi(argv[first + 2]);
  SOCK_STARTUP;
  void* session = snmp_sess_open(&settings);
  if (!session) {
    snmp_sess_perror("open", &settings);
    return 1;
  }
  printf("{\"timesMs\": [");
  long count = 0;
  for (int i = 0; i < repeat; ++i) {
    const double start = nowMs();
    count = strcmp(op, "walk") == 0 ? walk(session, name, nameLen) : get(session, name, nameLen);
    if (count < 0) return 1;
    printf("%s%.4f", i ? ", " : "", nowMs() - start);
  }
  printf("], \"varBinds\": %ld}\n", count);
  snmp_sess_close(session);
  SOCK_CLEANUP;
  return 0;
}
