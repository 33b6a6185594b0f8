; deskclip's Windows installer: a per-user install without elevation into %LOCALAPPDATA%\Programs\deskclip, with a
; Start-menu shortcut and an entry in Settings' installed apps, and an uninstaller that takes away exactly that.
; Silent both ways with /S. Built by makensis (NSIS 3) with:
;   -DVERSION=0.1 -DFILE_VERSION=0.1.0.0 -DPROGRAM_DIR=<folder of deskclip.exe, startup.wav, clip.wav>
;   -DSOURCE_DIR=<the repository> -DOUTFILE=<deskclip-0.1-setup.exe>
; (platform/win32/CMakeLists.txt does, as part of the Windows build).
!ifndef VERSION | FILE_VERSION | PROGRAM_DIR | SOURCE_DIR | OUTFILE
  !error "define VERSION, FILE_VERSION, PROGRAM_DIR, SOURCE_DIR and OUTFILE"
!endif

Unicode true
Target amd64-unicode
SetCompressor /SOLID lzma
RequestExecutionLevel user
ManifestDPIAware true

!include FileFunc.nsh

!define UNINSTALL_PARENT "Software\Microsoft\Windows\CurrentVersion\Uninstall"
!define UNINSTALL_KEY "${UNINSTALL_PARENT}\deskclip"
!define PUBLISHER "deskclip developers"

Name "deskclip"
OutFile "${OUTFILE}"
InstallDir "$LOCALAPPDATA\Programs\deskclip"
Icon "${SOURCE_DIR}\assets\deskclip.ico"
UninstallIcon "${SOURCE_DIR}\assets\deskclip.ico"
BrandingText "deskclip ${VERSION}"
VIProductVersion "${FILE_VERSION}"
VIAddVersionKey /LANG=0 "ProductName" "deskclip"
VIAddVersionKey /LANG=0 "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=0 "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=0 "FileDescription" "deskclip ${VERSION} setup"
VIAddVersionKey /LANG=0 "CompanyName" "${PUBLISHER}"
VIAddVersionKey /LANG=0 "LegalCopyright" "Copyright (c) 2026-2027 ${PUBLISHER}, MIT License"

LicenseData "${SOURCE_DIR}\LICENSE"
Page license
Page directory
Page instfiles
UninstPage uninstConfirm
UninstPage instfiles

Section "deskclip"
  ; The folder of per-user programs and the key of per-user uninstall entries may not exist yet: what this makes,
  ; the uninstaller takes away again once empty (an install over an earlier one keeps the earlier answer).
  ReadRegDWORD $0 HKCU "${UNINSTALL_KEY}" "MadeProgramsFolder"
  ReadRegDWORD $1 HKCU "${UNINSTALL_KEY}" "MadeUninstallKey"
  IfFileExists "$LOCALAPPDATA\Programs\*.*" +2
    StrCpy $0 1
  ClearErrors
  EnumRegKey $2 HKCU "${UNINSTALL_PARENT}" 0
  IfErrors 0 +2
    StrCpy $1 1
  SetOutPath "$INSTDIR"
  File "${PROGRAM_DIR}\deskclip.exe"
  File "${PROGRAM_DIR}\startup.wav"
  File "${PROGRAM_DIR}\clip.wav"
  File "/oname=LICENSE.txt" "${SOURCE_DIR}\LICENSE"
  WriteUninstaller "$INSTDIR\uninstall.exe"
  CreateShortcut "$SMPROGRAMS\deskclip.lnk" "$INSTDIR\deskclip.exe" "" "$INSTDIR\deskclip.exe" 0 SW_SHOWNORMAL "" \
    "Clip a part of the screen to a picture on the desktop"

  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayName" "deskclip"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "Publisher" "${PUBLISHER}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\deskclip.exe,0"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKCU "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoRepair" 1
  IntOp $0 $0 + 0  ; an empty value read counts as 0
  IntOp $1 $1 + 0
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "MadeProgramsFolder" $0
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "MadeUninstallKey" $1
  ; In KiB, as Settings shows it.
  ${GetSize} "$INSTDIR" "/S=0K" $2 $3 $4
  IntFmt $2 "0x%08X" $2
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "EstimatedSize" $2
SectionEnd

Section "Uninstall"
  ReadRegDWORD $0 HKCU "${UNINSTALL_KEY}" "MadeProgramsFolder"
  ReadRegDWORD $1 HKCU "${UNINSTALL_KEY}" "MadeUninstallKey"
  Delete "$SMPROGRAMS\deskclip.lnk"
  Delete "$INSTDIR\deskclip.exe"
  Delete "$INSTDIR\startup.wav"
  Delete "$INSTDIR\clip.wav"
  Delete "$INSTDIR\LICENSE.txt"
  Delete "$INSTDIR\uninstall.exe"
  ; Only when empty: whatever else someone put there stays, with the folder.
  RMDir "$INSTDIR"
  DeleteRegKey HKCU "${UNINSTALL_KEY}"
  StrCmp $0 1 0 +2
    RMDir "$LOCALAPPDATA\Programs"
  StrCmp $1 1 0 +2
    DeleteRegKey /ifempty HKCU "${UNINSTALL_PARENT}"
SectionEnd
