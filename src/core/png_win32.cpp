// PNG through the Windows Imaging Component.
