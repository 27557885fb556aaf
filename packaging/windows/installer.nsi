; velistra's Windows installer: per user, without administrator rights, into
; %LOCALAPPDATA%\Programs\velistra. Made by the Windows build (installer.cmake):
;   makensis -DVERSION=0.9.9 -DVERSION4=0.9.9.0 -DEXE=velistra.exe -DICON=velistra.ico
;            -DPAYLOAD=payload.nsh -DTESSDATA=tessdata -DOUTFILE=velistra-0.9.9-setup.exe installer.nsi
; TESSDATA is the folder of the OCR language data, installed as "tessdata".
; Modes: interactive (folder, progress, a finish page that offers to start
; the program), /PASSIVE (progress only, then the program starts again) and
; /S (silent). /PID=<n> names a running velistra.exe to wait for before any
; file is replaced (the update facility hands its own).
; The user's data folder (%APPDATA%\velistra) is never touched.
; -DSTORED makes an uncompressed installer (the update tests' release).
Unicode true
Target amd64-unicode
!ifdef STORED
SetCompress off
!else
SetCompressor /SOLID lzma
!endif
RequestExecutionLevel user
ManifestDPIAware true

!include "MUI2.nsh"
!include "FileFunc.nsh"
!include "LogicLib.nsh"

!define PRODUCT "velistra"
!define PUBLISHER "velistra"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\${PRODUCT}"
; How long the installer waits for the running copy named by /PID.
!define WAIT_MS 60000

Name "${PRODUCT} ${VERSION}"
OutFile "${OUTFILE}"
InstallDir "$LOCALAPPDATA\Programs\${PRODUCT}"
InstallDirRegKey HKCU "${UNINSTALL_KEY}" "InstallLocation"
BrandingText "${PRODUCT} ${VERSION}"
ShowInstDetails show
ShowUninstDetails show

!define MUI_ICON "${ICON}"
!define MUI_UNICON "${ICON}"
!define MUI_ABORTWARNING

Var Passive
Var WaitPid

!define MUI_PAGE_CUSTOMFUNCTION_PRE SkipWhenPassive
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!define MUI_PAGE_CUSTOMFUNCTION_PRE SkipWhenPassive
!define MUI_FINISHPAGE_RUN "$INSTDIR\${PRODUCT}.exe"
!insertmacro MUI_PAGE_FINISH

!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES

!insertmacro MUI_LANGUAGE "Japanese"
!insertmacro MUI_LANGUAGE "English"

LangString QuitFailed ${LANG_JAPANESE} "velistra を終了できませんでした。velistra を終了してからもう一度お試しください。"
LangString QuitFailed ${LANG_ENGLISH} "velistra could not be ended. End velistra and try again."

VIProductVersion "${VERSION4}"
VIFileVersion "${VERSION4}"
VIAddVersionKey /LANG=${LANG_ENGLISH} "ProductName" "${PRODUCT}"
VIAddVersionKey /LANG=${LANG_ENGLISH} "CompanyName" "${PUBLISHER}"
VIAddVersionKey /LANG=${LANG_ENGLISH} "FileDescription" "${PRODUCT} ${VERSION} setup"
VIAddVersionKey /LANG=${LANG_ENGLISH} "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=${LANG_ENGLISH} "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=${LANG_ENGLISH} "LegalCopyright" "${PUBLISHER}"

Function .onInit
  SetShellVarContext current
  StrCpy $Passive 0
  ${GetParameters} $R0
  ClearErrors
  ${GetOptions} $R0 "/PASSIVE" $R1
  ${IfNot} ${Errors}
    StrCpy $Passive 1
    SetAutoClose true
  ${EndIf}
  ClearErrors
  ${GetOptions} $R0 "/PID=" $WaitPid
  ${If} ${Errors}
    StrCpy $WaitPid ""
  ${EndIf}
FunctionEnd

Function SkipWhenPassive
  ${If} $Passive == 1
    Abort
  ${EndIf}
FunctionEnd

; Asks a running copy of the installed program to end and waits until its
; single-instance lock is free; $0 is 0 then, else the installed program's
; code. No copy installed: 0.
!macro QuitRunning
  StrCpy $0 0
  ${If} ${FileExists} "$INSTDIR\${PRODUCT}.exe"
    ExecWait '"$INSTDIR\${PRODUCT}.exe" --quit' $0
  ${EndIf}
!macroend

Section "velistra"
  ; The copy that asked for this update ends by itself; its files are busy until then.
  ${If} $WaitPid != ""
    DetailPrint "velistra (pid $WaitPid) の終了を待っています"
    ; SYNCHRONIZE
    System::Call 'kernel32::OpenProcess(i 0x00100000, i 0, i $WaitPid) p .r1'
    ${If} $1 P<> 0
      System::Call 'kernel32::WaitForSingleObject(p r1, i ${WAIT_MS}) i .r2'
      System::Call 'kernel32::CloseHandle(p r1)'
    ${EndIf}
  ${EndIf}
  ; Any other running copy of the installed program is asked to end.
  !insertmacro QuitRunning
  ; An older program knows no --quit (code 2); its files show whether it still runs.
  ${If} $0 == 1
    MessageBox MB_ICONSTOP "$(QuitFailed)" /SD IDOK
    SetErrorLevel 3
    Abort
  ${EndIf}

  SetOutPath "$INSTDIR"
  SetOverwrite on
  File "/oname=${PRODUCT}.exe" "${EXE}"
  !include "${PAYLOAD}"
  SetOutPath "$INSTDIR\tessdata"
  File "${TESSDATA}/eng.traineddata"
  File "${TESSDATA}/jpn.traineddata"
  SetOutPath "$INSTDIR"
  WriteUninstaller "$INSTDIR\uninstall.exe"
  CreateShortcut "$SMPROGRAMS\${PRODUCT}.lnk" "$INSTDIR\${PRODUCT}.exe" "" "$INSTDIR\${PRODUCT}.exe" 0

  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "Publisher" "${PUBLISHER}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\${PRODUCT}.exe,0"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKCU "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoRepair" 1
  ${GetSize} "$INSTDIR" "/S=0K" $1 $2 $3
  IntFmt $1 "0x%08X" $1
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "EstimatedSize" "$1"
SectionEnd

; Passive mode: the program starts again once the old one has let go of its lock.
Function .onInstSuccess
  ${If} $Passive == 1
  ${AndIfNot} ${Silent}
    !insertmacro QuitRunning
    Exec '"$INSTDIR\${PRODUCT}.exe"'
  ${EndIf}
FunctionEnd

Function un.onInit
  SetShellVarContext current
FunctionEnd

Section "Uninstall"
  ; A running copy stops its runs and ends; its executable is busy until then.
  !insertmacro QuitRunning
  ${If} $0 == 1
    MessageBox MB_ICONSTOP "$(QuitFailed)" /SD IDOK
    SetErrorLevel 3
    Abort
  ${EndIf}
  Delete "$INSTDIR\${PRODUCT}.exe"
  !define UNINSTALL_PAYLOAD
  !include "${PAYLOAD}"
  Delete "$INSTDIR\tessdata\eng.traineddata"
  Delete "$INSTDIR\tessdata\jpn.traineddata"
  RMDir "$INSTDIR\tessdata"
  Delete "$INSTDIR\uninstall.exe"
  Delete "$SMPROGRAMS\${PRODUCT}.lnk"
  DeleteRegKey HKCU "${UNINSTALL_KEY}"
  ; Only when empty: nothing of the user's in it goes.
  RMDir "$INSTDIR"
SectionEnd
