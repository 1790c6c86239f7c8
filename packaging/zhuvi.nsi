; The Windows installer of ЖУВИ, built by scripts/build-windows with Debian's
; NSIS:  makensis -DVERSION=N.N.N.N -DSTAGE=DIR -DOUTFILE=FILE zhuvi.nsi
; with the version from project() in CMakeLists.txt (scripts/lib.sh).
; It installs for all users into Program Files\ЖУВИ, adds a Start-menu entry
; and an uninstaller; the memory stays in each user's %APPDATA%\ЖУВИ.
; A 64-bit installer for a 64-bit program: it runs where the program runs.
Target amd64-unicode
SetCompressor /SOLID lzma

!ifndef VERSION
  !error "makensis -DVERSION=MAJOR.MINOR.PATCH.TWEAK: the project's version"
!endif
; Names and titles show its first two numbers, as the window's title does.
!searchparse "${VERSION}" "" VERSION_MAJOR "." VERSION_MINOR "."
!define RELEASE "${VERSION_MAJOR}.${VERSION_MINOR}"

Name "ЖУВИ ${RELEASE}"
OutFile "${OUTFILE}"
InstallDir "$PROGRAMFILES64\ЖУВИ"
InstallDirRegKey HKLM "Software\ZHUVI" "InstallDir"
RequestExecutionLevel admin
VIProductVersion "${VERSION}"
VIAddVersionKey /LANG=1049 "ProductName" "ЖУВИ"
VIAddVersionKey /LANG=1049 "FileDescription" "Установка ЖУВИ ${RELEASE}"
VIAddVersionKey /LANG=1049 "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=1049 "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=1049 "LegalCopyright" ""
Icon "${STAGE}\zhuvi.ico"
UninstallIcon "${STAGE}\zhuvi.ico"

LoadLanguageFile "${NSISDIR}\Contrib\Language files\Russian.nlf"

Page directory
Page instfiles
UninstPage uninstConfirm
UninstPage instfiles

!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\ZHUVI"

Function .onInit
  SetRegView 64
FunctionEnd

Section "ЖУВИ"
  SetShellVarContext all
  SetOutPath "$INSTDIR"
  File /r "${STAGE}\*"
  WriteUninstaller "$INSTDIR\uninstall.exe"
  CreateShortcut "$SMPROGRAMS\ЖУВИ.lnk" "$INSTDIR\zhuvi.exe" "" "$INSTDIR\zhuvi.exe" 0
  WriteRegStr HKLM "Software\ZHUVI" "InstallDir" "$INSTDIR"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "ЖУВИ ${RELEASE}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\zhuvi.exe"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1
SectionEnd

Function un.onInit
  SetRegView 64
FunctionEnd

; Only what the installer put there goes: a memory that someone keeps in the
; program's folder (a portable use) is left, and so is the folder with it.
Section "Uninstall"
  SetShellVarContext all
  Delete "$SMPROGRAMS\ЖУВИ.lnk"
  !include "${STAGE}\..\uninstall-files.nsh"
  Delete "$INSTDIR\uninstall.exe"
  RMDir "$INSTDIR"
  DeleteRegKey HKLM "${UNINSTALL_KEY}"
  DeleteRegKey HKLM "Software\ZHUVI"
SectionEnd
