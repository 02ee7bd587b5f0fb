/* The direct calendar writer that the calendar benchmark measures cellstore against. */
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

/* The stays in named places of FOLDER's files as iCalendar events into OUTPUT, the first
 * record in YEAR; 0 when a file cannot be had. */
int PeerCalendar(const char* folder, const char* output, int year);

#ifdef __cplusplus
}
#endif
