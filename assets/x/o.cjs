/* Tessaloom skin: a Qt style sheet applied to the main window and its controls.
   The window sets the fonts (Arial bold, 9 pt; 11.25 pt on command buttons) and every
   position; this sheet gives colours, borders and the feel of the controls only. */

#Form1 {
    background-color: #eef1f5;
    color: #1f2933;
}

/* Command buttons: white, gently rounded, a blue edge under the pointer. */
#Form1 > QPushButton,
#Form1 > QGroupBox > QPushButton {
    color: #1f2933;
    background-color: qlineargradient(x1: 0, y1: 0, x2: 0, y2: 1,
                                      stop: 0 #ffffff, stop: 1 #f1f4f8);
    border: 1px solid #b7c1cd;
    border-bottom-color: #a3aebb;
    border-radius: 5px;
    padding: 1px 4px;
}

#Form1 > QPushButton:hover,
#Form1 > QGroupBox > QPushButton:hover {
    background-color: qlineargradient(x1: 0, y1: 0, x2: 0, y2: 1,
                                      stop: 0 #ffffff, stop: 1 #e8f0fc);
    border-color: #5b8def;
}

#Form1 > QPushButton:pressed,
#Form1 > QGroupBox > QPushButton:pressed {
    background-color: #dbe6f8;
    border-color: #3f73d6;
    padding-top: 2px;
    padding-bottom: 0px;
}

/* The focused button (Enter presses it): a ring of the accent colour, clearly not a hover. */
#Form1 > QPushButton:focus,
#Form1 > QGroupBox > QPushButton:focus {
    border: 2px solid #2f6fd0;
    padding: 0px 3px;
}

#Form1 > QPushButton:disabled,
#Form1 > QGroupBox > QPushButton:disabled {
    color: #8a96a3;
    background-color: #f3f5f8;
    border-color: #d0d7df;
}

/* "Start Mixing", the window's main command, in the accent colour. */
#Form1 > QPushButton[text="Start Mixing"] {
    color: #ffffff;
    background-color: qlineargradient(x1: 0, y1: 0, x2: 0, y2: 1,
                                      stop: 0 #3d8af0, stop: 1 #2f6fd0);
    border: 1px solid #2a62b8;
}

#Form1 > QPushButton[text="Start Mixing"]:hover {
    background-color: qlineargradient(x1: 0, y1: 0, x2: 0, y2: 1,
                                      stop: 0 #559bf6, stop: 1 #3a7de0);
    border-color: #1f4f99;
}

#Form1 > QPushButton[text="Start Mixing"]:pressed {
    background-color: #2a62b8;
    border-color: #1f4f99;
}

/* The focused "Start Mixing": the accent ring would vanish on its blue, so a dark ring. */
#Form1 > QPushButton[text="Start Mixing"]:focus {
    border: 2px solid #0a1a3a;
    padding: 0px 3px;
}

/* The two file frames: a light card with its title on the top edge. */
#Form1 > QGroupBox {
    background-color: #f8fafc;
    border: 1px solid #c9d2dc;
    border-radius: 6px;
    margin-top: 7px;
    color: #2b3a4a;
}

#Form1 > QGroupBox::title {
    subcontrol-origin: margin;
    subcontrol-position: top left;
    left: 9px;
    padding: 0px 4px;
    /* The window colour above the frame's edge, the frame's below: the edge stops at the title. */
    background-color: qlineargradient(x1: 0, y1: 0, x2: 0, y2: 1,
                                      stop: 0 #eef1f5, stop: 0.5 #eef1f5,
                                      stop: 0.501 #f8fafc, stop: 1 #f8fafc);
}

/* The file boxes. */
#Form1 > QGroupBox > QLineEdit {
    color: #1f2933;
    background-color: #ffffff;
    border: 1px solid #b7c1cd;
    border-radius: 4px;
    padding: 0px 4px;
    selection-background-color: #5b8def;
    selection-color: #ffffff;
}

#Form1 > QGroupBox > QLineEdit:hover {
    border-color: #8fa3b8;
}

#Form1 > QGroupBox > QLineEdit:focus {
    border-color: #5b8def;
}

/* The progress bar: a soft trough and a teal chunk, its text centred. */
#Form1 > QProgressBar {
    color: #1f2933;
    background-color: #ffffff;
    border: 1px solid #b7c1cd;
    border-radius: 5px;
    text-align: center;
}

#Form1 > QProgressBar::chunk {
    background-color: qlineargradient(x1: 0, y1: 0, x2: 0, y2: 1,
                                      stop: 0 #5ccfbf, stop: 1 #2fa596);
    border-radius: 4px;
    margin: 1px;
}
