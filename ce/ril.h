// The radio interface layer, ril.dll: the operations the monitor uses, exported by
// ordinal only (1 open, 105 cell-tower information, 3 close). Answers arrive
// through the result callback on a thread of the radio layer's own.
#pragma once

#include <windows.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef DWORD HRIL;  // the radio layer's 32-bit session handle; 0 is none

typedef void(CALLBACK* RILRESULTCALLBACK)(DWORD dwCode, HRESULT hrCmdID, const void* lpData,
                                          DWORD cbData, DWORD dwParam);
typedef void(CALLBACK* RILNOTIFYCALLBACK)(DWORD dwCode, const void* lpData, DWORD cbData,
                                          DWORD dwParam);

// Result codes passed as dwCode to the result callback.
#define RIL_RESULT_OK 0x00000001
#define RIL_RESULT_NOCARRIER 0x00000002
#define RIL_RESULT_ERROR 0x00000003
#define RIL_RESULT_NODIALTONE 0x00000004
#define RIL_RESULT_BUSY 0x00000005
#define RIL_RESULT_NOANSWER 0x00000006
#define RIL_RESULT_RADIOOFF 0x00000008

// Notification classes
#define RIL_NCLASS_NETWORK 0x00040000
#define RIL_NCLASS_RADIOSTATE 0x00400000

// A failed call returns a negative HRESULT.
#define RIL_E_RADIONOTAVAILABLE ((HRESULT)0x80340014L)

// Valid-field bits of RILCELLTOWERINFO::dwParams
#define RIL_PARAM_CTI_MOBILECOUNTRYCODE 0x00000001
#define RIL_PARAM_CTI_MOBILENETWORKCODE 0x00000002
#define RIL_PARAM_CTI_LOCATIONAREACODE 0x00000004
#define RIL_PARAM_CTI_CELLID 0x00000008
#define RIL_PARAM_CTI_BASESTATIONID 0x00000010
#define RIL_PARAM_CTI_RXLEVEL 0x00000020

// The reply to a cell-tower information request (little-endian words).
typedef struct tagRILCELLTOWERINFO {
    DWORD cbSize;               // 0
    DWORD dwParams;             // 4: valid-field bits
    DWORD dwMobileCountryCode;  // 8
    DWORD dwMobileNetworkCode;  // 12
    DWORD dwLocationAreaCode;   // 16: low 16 bits with the two bytes exchanged
    DWORD dwCellID;             // 20
    DWORD dwBaseStationID;      // 24
    DWORD dwRxLevel;            // 28
} RILCELLTOWERINFO;

// Ordinal 1
HRESULT WINAPI RIL_Initialize(DWORD dwIndex, RILRESULTCALLBACK pfnResult,
                              RILNOTIFYCALLBACK pfnNotify, DWORD dwNotificationClasses,
                              DWORD dwParam, HRIL* lphRil);
// Ordinal 105: returns a positive command id at once; the answer comes later.
HRESULT WINAPI RIL_GetCellTowerInfo(HRIL hRil);
// Ordinal 3
HRESULT WINAPI RIL_Deinitialize(HRIL hRil);

#ifdef __cplusplus
}
#endif
