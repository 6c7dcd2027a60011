; One customer's first install of Tolvane, built with NSIS's makensis by
; scripts/build-customers (docs/building.md, "The first install"):
;
;   makensis -DPRODUCT="Acme Remote" -DCODE=C001 -DPUBLISHER="Acme Remote Services"
;            -DVERSION=1.3 -DVERSION_QUAD=1.3.0.0 -DPROGRAM=build/.../Tolvane.exe
;            -DTARGET=x86-unicode -DOUTFILE=Setup.exe tolvane-setup.nsi
;
; It puts Tolvane.exe in a folder of the user's own profile, so that the updater
; replaces itself there without elevation and no other user may change it, makes
; the Start-menu and desktop shortcuts with that folder as their working folder
; (the run looks for its next build and the copy mode replaces Tolvane.exe in the
; working folder), and an uninstaller that removes what the setup and the updater
; left in that folder. /S installs and uninstalls silently.

!ifndef PRODUCT
  !error "define PRODUCT (-DPRODUCT=...)"
!endif
!ifndef CODE
  !error "define CODE (-DCODE=...)"
!endif
!ifndef PROGRAM
  !error "define PROGRAM (-DPROGRAM=...)"
!endif
!ifndef OUTFILE
  !error "define OUTFILE (-DOUTFILE=...)"
!endif
!ifndef VERSION
  !error "define VERSION (-DVERSION=...)"
!endif
!ifndef VERSION_QUAD
  !error "define VERSION_QUAD (-DVERSION_QUAD=...)"
!endif
!ifndef PUBLISHER
  !define PUBLISHER "Tolvane publisher"
!endif
!ifndef TARGET
  !define TARGET x86-unicode
!endif
; Add/Remove Programs' entry of this customer's updater.
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Tolvane-${CODE}"

Unicode true
Target ${TARGET}
; Per user: no elevation now, none for the self-updates later.
RequestExecutionLevel user
SetCompressor /SOLID lzma

Name "${PRODUCT}"
OutFile "${OUTFILE}"
; %LOCALAPPDATA% is the user's own (only the user, SYSTEM and Administrators may
; write there) and is not roamed; Programs is where per-user programs go. There is
; no folder page: a folder picked elsewhere may be writable by other users, who
; could then replace the program the user starts. /D= still sets it.
InstallDir "$LOCALAPPDATA\Programs\${PRODUCT}"
ShowInstDetails nevershow
ShowUninstDetails nevershow

VIProductVersion "${VERSION_QUAD}"
VIAddVersionKey "ProductName" "${PRODUCT}"
VIAddVersionKey "CompanyName" "${PUBLISHER}"
VIAddVersionKey "FileDescription" "${PRODUCT} setup"
VIAddVersionKey "FileVersion" "${VERSION}"
VIAddVersionKey "ProductVersion" "${VERSION}"
VIAddVersionKey "LegalCopyright" "${PUBLISHER}"

Page instfiles
UninstPage uninstConfirm
UninstPage instfiles

Section "Install"
  SetShellVarContext current
  SetOutPath "$INSTDIR"
  File "/oname=Tolvane.exe" "${PROGRAM}"
  WriteUninstaller "$INSTDIR\Uninstall.exe"

  ; A shortcut's working folder is the output path when it is made: the program's
  ; own folder, where the run expects Tolvane.exe and fetches its next build.
  CreateDirectory "$SMPROGRAMS\${PRODUCT}"
  CreateShortcut "$SMPROGRAMS\${PRODUCT}\${PRODUCT}.lnk" "$INSTDIR\Tolvane.exe" "" "$INSTDIR\Tolvane.exe" 0
  CreateShortcut "$DESKTOP\${PRODUCT}.lnk" "$INSTDIR\Tolvane.exe" "" "$INSTDIR\Tolvane.exe" 0

  ; No DisplayVersion: the updater replaces itself, and the setup's version would
  ; soon be wrong.
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "Publisher" "${PUBLISHER}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\Tolvane.exe"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\Uninstall.exe"'
  WriteRegStr HKCU "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\Uninstall.exe" /S'
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoRepair" 1
SectionEnd

Section "Uninstall"
  SetShellVarContext current
  Delete "$DESKTOP\${PRODUCT}.lnk"
  Delete "$SMPROGRAMS\${PRODUCT}\${PRODUCT}.lnk"
  RMDir "$SMPROGRAMS\${PRODUCT}"

  ; The program, and what the updater leaves beside it: a next build waiting for
  ; its copy, part files, records and backups of an interrupted run.
  Delete "$INSTDIR\Tolvane.exe"
  Delete "$INSTDIR\Quendro.exe"
  Delete "$INSTDIR\vercheck.txt"
  Delete "$INSTDIR\~tv*.*"
  Delete "$INSTDIR\*.tolvane-part"
  Delete "$INSTDIR\Uninstall.exe"
  ; Only when empty: a file someone put there is not ours to remove.
  RMDir "$INSTDIR"

  DeleteRegKey HKCU "${UNINSTALL_KEY}"
SectionEnd
