# The Add Download dialog, the duplicate check, the group picker, the folder chooser, adding from the view.
