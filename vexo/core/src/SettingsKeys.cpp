// Every settings key of Vexo with its default, in the order in which the store saves them.
#include "Settings.h"

#include "plat/Format.h"

// The key text and the field of a key, both from the section and the value name, so that they cannot disagree.
#define SETTINGS_KEY(section, name) u"" #section "." #name, &section.name

namespace {

constexpr DWORD kUnlimited = 0xFFFFFFFF;  // the keys' -1

// Only the paths and queries of the mirror search templates are part of the setting's meaning; the hosts are
// placeholders until the user names a search service.
constexpr LPCTSTR kMirrorSearchTemplate1 =
    u"https://mirrorsearch.example.com/list.php?string=[filename]&db=Mirrors&size=[s]";
constexpr LPCTSTR kMirrorSearchTemplate2 =
    u"https://filesearch.example.net/cgi-bin/s?q=[filename]&w=a&t=f&e=on&m=20&o=n&s1=[s]&s2=[s]&d=&p=&p2=&x=28&y=14";

}  // namespace

void CSettings::RegisterAll() {
    AddDword(SETTINGS_KEY(General, bConnectionManager), 1);
    AddString(u".Application Path", &strApplicationPath, strApplicationPath.Get());
    AddString(SETTINGS_KEY(General, strStorage), u"");
    AddDword(SETTINGS_KEY(General, bShowTimeStamp), 1);
    AddDword(SETTINGS_KEY(General, bVerbose), 1);
    AddDword(SETTINGS_KEY(General, bAutoScroll), 1);
    AddDword(SETTINGS_KEY(General, bDebug), 0);
    AddDword(SETTINGS_KEY(General, bGenerateLog), 0);
    AddDword(SETTINGS_KEY(General, bBytes), 0);
    AddDword(SETTINGS_KEY(General, Cache), 1048576);
    AddDword(SETTINGS_KEY(General, dwMaxLogSize), 2097152);
    AddDword(SETTINGS_KEY(General, bAllowScheduledWakeup), 0);
    AddDword(SETTINGS_KEY(General, dwFontSize), 11);
    AddString(SETTINGS_KEY(General, dwFontName), u"Tahoma");
    AddDword(SETTINGS_KEY(General, bClearType), 1);
    AddDword(SETTINGS_KEY(General, bShowTopBar), 0);

    AddDword(SETTINGS_KEY(Downloads, bEOC), 0);
    AddDword(SETTINGS_KEY(Downloads, dwTEOC), 30);
    AddDword(SETTINGS_KEY(Downloads, bConfirmDel), 1);
    AddString(SETTINGS_KEY(Downloads, Download), u"\\Downloads");
    AddString(SETTINGS_KEY(Downloads, LastDownload), u"\\Downloads");
    AddString(SETTINGS_KEY(Downloads, Temp), u"\\Vexo\\Data\\Temp");
    AddDword(SETTINGS_KEY(Downloads, dwNewGroupID), 0);
    AddDword(SETTINGS_KEY(Downloads, dwCurrentGroupID), 9999);
    AddDword(SETTINGS_KEY(Downloads, dwCurrentState), 0);
    AddDword(SETTINGS_KEY(Downloads, bNewDLAutoStart), 1);
    AddDword(SETTINGS_KEY(Downloads, nMaxSections), 8);
    AddDword(SETTINGS_KEY(Downloads, dwSectMinSize), 102400);
    AddDword(SETTINGS_KEY(Downloads, bRDS), 1);
    AddDword(SETTINGS_KEY(Downloads, bResOnSlow), 1);
    AddDword(SETTINGS_KEY(Downloads, bIgRestr), 0);
    AddDword(SETTINGS_KEY(Downloads, bCheckDelBackup), 1);
    AddDword(SETTINGS_KEY(Downloads, dwDefaultGroupOption), 0);
    AddDword(SETTINGS_KEY(Downloads, bZipPreview), 0);
    AddDword(SETTINGS_KEY(Downloads, dwD), 0);
    AddDword(SETTINGS_KEY(Downloads, bADC), 0);
    AddDword(SETTINGS_KEY(Downloads, dwAI), 600000);
    AddDword(SETTINGS_KEY(Downloads, bDBP), 0);
    AddDword(SETTINGS_KEY(Downloads, bDBPD), 1);
    AddDword(SETTINGS_KEY(Downloads, dwDMCT), 400);
    AddDword(SETTINGS_KEY(Downloads, dwSort), 7);
    AddDword(SETTINGS_KEY(Downloads, dwSMirrorS), 0);
    AddString(SETTINGS_KEY(Downloads, strMirrorServer1), kMirrorSearchTemplate1);
    AddString(SETTINGS_KEY(Downloads, strMirrorServer2), kMirrorSearchTemplate2);
    AddString(SETTINGS_KEY(Downloads, strHash), u"CRC 32");
    AddDword(SETTINGS_KEY(Downloads, bDSHROS), 0);

    AddDword(SETTINGS_KEY(DRecords, bDRUse), 1);
    AddDword(SETTINGS_KEY(DRecords, dwDRKeep), 15);
    AddDword(SETTINGS_KEY(DRecords, bDRComplete), 1);

    AddDword(SETTINGS_KEY(Sr, bKeepPassword), 1);
    AddDword(SETTINGS_KEY(Sr, bSavePassword), 1);
    AddDword(SETTINGS_KEY(Sr, bManual), 1);

    AddDword(SETTINGS_KEY(Mirrors, bAutoSearch), 0);
    AddDword(SETTINGS_KEY(Mirrors, bSpeed), 0);
    AddDword(SETTINGS_KEY(Mirrors, bUnkNownSearch), 1);
    AddDword(SETTINGS_KEY(Mirrors, dwFileSize), 1024000);
    AddDword(SETTINGS_KEY(Mirrors, dwTime), 0);
    AddDword(SETTINGS_KEY(Mirrors, dwMirrCount), kUnlimited);

    AddDword(SETTINGS_KEY(Internet, dwAN), 0);
    AddDword(SETTINGS_KEY(Internet, dwAD), 0);
    AddString(SETTINGS_KEY(Internet, strFtpUserName), u"");
    AddString(SETTINGS_KEY(Internet, strFtpProxy), u"");
    AddString(SETTINGS_KEY(Internet, strFtpUserPassword), u"");
    AddString(SETTINGS_KEY(Internet, strUserAgent), u"Vexo v.2");
    AddString(SETTINGS_KEY(Internet, strHttpsProxy), u"");
    AddString(SETTINGS_KEY(Internet, strHttpsUserPassword), u"");
    AddString(SETTINGS_KEY(Internet, strHttpsUserName), u"");
    AddString(SETTINGS_KEY(Internet, strHttpProxy), u"");
    AddString(SETTINGS_KEY(Internet, strHttpUserPassword), u"");
    AddString(SETTINGS_KEY(Internet, strHttpUserName), u"");
    AddString(SETTINGS_KEY(Internet, strUserPassword), u"");
    AddString(SETTINGS_KEY(Internet, strUserName), u"");
    AddString(SETTINGS_KEY(Internet, strAE), u"");
    AddString(SETTINGS_KEY(Internet, strCE), u"");
    AddString(SETTINGS_KEY(Internet, strReferer), u"");
    AddString(SETTINGS_KEY(Internet, strAext), u"txt text htm html shtml");
    AddDword(SETTINGS_KEY(Internet, bFTPPassiveMode), 1);
    AddDword(SETTINGS_KEY(Internet, dwFTPType), 2);
    AddDword(SETTINGS_KEY(Internet, bCookie), 0);
    AddDword(SETTINGS_KEY(Internet, bHttp1), 0);
    AddDword(SETTINGS_KEY(Internet, bRIF), 1);
    AddDword(SETTINGS_KEY(Internet, dwAccessType), 1);
    AddDword(SETTINGS_KEY(Internet, dwTimeOut), 30000);
    AddDword(SETTINGS_KEY(Internet, dwMaxTries), kUnlimited);
    AddDword(SETTINGS_KEY(Internet, dwRetries), 5000);
    AddDword(SETTINGS_KEY(Internet, dwBtsTraffics), kUnlimited);
    AddDword(SETTINGS_KEY(Internet, dwRBack), 3000);
    AddDword(SETTINGS_KEY(Internet, dwF), 0);
    AddDword(SETTINGS_KEY(Internet, dwPF), 0);
    AddDword(SETTINGS_KEY(Internet, dwCR), 3);
    AddDword(SETTINGS_KEY(Internet, dwEA), 1);
    AddDword(SETTINGS_KEY(Internet, dwLSD), 15);
    AddDword(SETTINGS_KEY(Internet, dwLSF), 3);
    AddDword(SETTINGS_KEY(Internet, dwLS), 100);
    AddString(SETTINGS_KEY(Internet, strExcExt), u"");
    AddDword(SETTINGS_KEY(Internet, bInterceptIE), 1);

    AddDword(SETTINGS_KEY(Connections, dwCurType), 0);
    for (int i = 0; i < kConnectionPresetCount; ++i) {
        AddDword(plat::format(u"Connections.dwMC%i", i).c_str(), &Connections.dwMC[i], 0);
        AddDword(plat::format(u"Connections.dwMCS%i", i).c_str(), &Connections.dwMCS[i], 0);
        AddDword(plat::format(u"Connections.dwMD%i", i).c_str(), &Connections.dwMD[i], 0);
        AddDword(plat::format(u"Connections.dwT%i", i).c_str(), &Connections.dwT[i], 0);
    }
    AddDword(SETTINGS_KEY(Connections, dwCT), 2);
    AddDword(SETTINGS_KEY(Connections, dwTM), 0);
}
