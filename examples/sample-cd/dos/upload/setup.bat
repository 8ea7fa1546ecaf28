@echo off
rem Installs DOSUTIL
md C:\DOSUTIL
copy *.* C:\DOSUTIL
