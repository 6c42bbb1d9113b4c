/* curl_cgi - the anchor of fetchpage end to end: a small C CGI program that
 * does the same fetch with libcurl and nothing else. It takes "path=..." from
 * the query string, GETs it from http://127.0.0.1:$BENCH_UPSTREAM_PORT into a
 * new file in $BENCH_CGI_TEMP, reads the file into the heap, deletes it and
 * writes the page. Status 502 when the fetch fails. */
#include <curl/curl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

static int failPage(const char* why) {
  printf("Status: 502 Bad Gateway\r\nContent-Type: text/plain\r\n\r\n%s\n", why);
  return 0;
}

/* The value of "path" in the query string, in `out` of `size` bytes; only
 * the characters that fetchpage accepts too. Zero when missing or bad. */
static int pathFromQuery(const char* query, char* out, size_t size) {
  const char* start = query ? strstr(query, "path=") : NULL;
  size_t length = 0;
  if (!start) {
    return 0;
  }
  start += 5;
  length = strcspn(start, "&");
  if (length == 0 || length >= size || start[0] != '/' ||
      strspn(start, "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-._~/") <
          length) {
    return 0;
  }
  memcpy(out, start, length);
  out[length] = 0;
  return 1;
}

int main(void) {
  char path[257];
  char url[400];
  char file[4096];
  const char* port = getenv("BENCH_UPSTREAM_PORT");
  const char* folder = getenv("BENCH_CGI_TEMP");
  CURL* curl = NULL;
  FILE* out = NULL;
  FILE* in = NULL;
  long status = 0;
  long size = 0;
  char* body = NULL;
  int fd = -1;
  int fetched = 0;

  if (!port || !folder || !pathFromQuery(getenv("QUERY_STRING"), path, sizeof path)) {
    return failPage("bad request or settings");
  }
  snprintf(url, sizeof url, "http://127.0.0.1:%s%s", port, path);
  snprintf(file, sizeof file, "%s/cgiXXXXXX", folder);
  fd = mkstemp(file);
  if (fd < 0 || !(out = fdopen(fd, "wb"))) {
    return failPage("no temporary file");
  }
  curl = curl_easy_init();
  if (curl) {
    curl_easy_setopt(curl, CURLOPT_URL, url);
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, out);
    fetched = curl_easy_perform(curl) == CURLE_OK &&
              curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status) == CURLE_OK && status == 200;
    curl_easy_cleanup(curl);
  }
  fetched = fclose(out) == 0 && fetched;
  if (fetched && (in = fopen(file, "rb")) != NULL) {
    fseek(in, 0, SEEK_END);
    size = ftell(in);
    fseek(in, 0, SEEK_SET);
    body = size >= 0 ? malloc((size_t)size + 1) : NULL;
    fetched = body && fread(body, 1, (size_t)size, in) == (size_t)size;
    fclose(in);
  }
  unlink(file);
  if (!fetched || !body) {
    free(body);
    return failPage("the upstream page could not be fetched");
  }
  fputs("Content-Type: text/html; charset=utf-8\r\n\r\n", stdout);
  fwrite(body, 1, (size_t)size, stdout);
  free(body);
  return 0;
}
