// Resource and control ids of the Add URL dialog; also read by the resource script.
#pragma once

#define IDD_ADD_URL 152
#define IDR_ADD_URL_SOFTKEYS 107

#define IDC_ADDURL_LABEL 1001
#define IDC_ADDURL_URL 1011
#define IDC_ADDURL_LOGIN 1021
#define IDC_ADDURL_USER_LABEL 1015
#define IDC_ADDURL_USER 1016
#define IDC_ADDURL_PASSWORD_LABEL 1018
#define IDC_ADDURL_PASSWORD 1017

#define ID_ADDURL_PROTOCOL 32838
#define ID_ADDURL_PROXY 32839
