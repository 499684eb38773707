#pragma once
// The main window as tests reach it: the window keeps its controls private (its base's
// protected), and this class, its friend, gives tests the same names. Tests make a TestWindow where the program makes a TfrmMain.

#include "platform/iphelper/network_stamp.h"
#include "ui/Main.h"

namespace nk_test {

class TestWindow : public TfrmMain {
public:
    using TfrmMain::TfrmMain;

    using TfrmBaseMain::AppEvents1;
    using TfrmBaseMain::FormStorage1;
    using TfrmBaseMain::actAbout;
    using TfrmBaseMain::actRestore;
    using TfrmBaseMain::PopupMenu1;
    using TfrmBaseMain::LMDAboutDlg1;
    using TfrmBaseMain::actExit;
    using TfrmBaseMain::PageControl1;
    using TfrmBaseMain::tsMainApp;
    using TfrmBaseMain::tsPreferences;
    using TfrmBaseMain::chkToTray;
    using TfrmBaseMain::chkStartMinimised;
    using TfrmBaseMain::CoolTrayIcon1;

    using TfrmMain::Label1;
    using TfrmMain::Label2;
    using TfrmMain::Label3;
    using TfrmMain::Label4;
    using TfrmMain::Label5;
    using TfrmMain::Label6;
    using TfrmMain::Label7;
    using TfrmMain::Label8;
    using TfrmMain::Label9;
    using TfrmMain::Label10;
    using TfrmMain::edHostName;
    using TfrmMain::edLoopBack;
    using TfrmMain::cboAdapter;
    using TfrmMain::edLocalIP;
    using TfrmMain::edSubNet;
    using TfrmMain::edGateway;
    using TfrmMain::edDNS1;
    using TfrmMain::edDNS2;
    using TfrmMain::edDHCP;
    using TfrmMain::edTarget;
    using TfrmMain::Button1;
    using TfrmMain::Button2;
    using TfrmMain::sbAutomatic;
    using TfrmMain::Button3;
    using TfrmMain::Button4;
    using TfrmMain::Label11;
    using TfrmMain::Label12;
    using TfrmMain::Label13;
    using TfrmMain::Label14;
    using TfrmMain::lblWarnSensitivity;
    using TfrmMain::spinSize;
    using TfrmMain::spinTimeOut;
    using TfrmMain::spinTTL;
    using TfrmMain::spinTestSpeed;
    using TfrmMain::spinWarnSensitivity;
    using TfrmMain::Bevel1;
    using TfrmMain::Bevel2;
    using TfrmMain::chkTimedTesting;
    using TfrmMain::chkWarnOnManual;
    using TfrmMain::chkRestoreOnWarn;
    using TfrmMain::chkPopulateAtStart;
    using TfrmMain::chkTestAfterPop;
    using TfrmMain::btnDefaults;
    using TfrmMain::Bevel3;
    using TfrmMain::lblWarnAfter;
    using TfrmMain::spinWarnAfter;
    using TfrmMain::lblWarnAfterTail;
    using TfrmMain::chkWarnSlowReply;
    using TfrmMain::spinSlowReplyMs;
    using TfrmMain::lblSlowReplyMs;
    using TfrmMain::chkTellRecovery;
    using TfrmMain::lblCheckAddress;
    using TfrmMain::edCheckAddress;
    using TfrmMain::tsHistory;
    using TfrmMain::actPopulate;
    using TfrmMain::actRelease;
    using TfrmMain::actRenew;
    using TfrmMain::actTest;
    using TfrmMain::Test1;
    using TfrmMain::timTesty;
    using TfrmMain::ImageList1;

    // Tests type the page's fields themselves: those count as populated now, so a test pass
    // does not populate over them. A test of the window's own first populate forgets it.
    void factsAsTyped() { populatedStamp_ = platform::NetworkStamp().value_or(std::string()); }
    void forgetPopulate() { populatedStamp_.reset(); }
};

} // namespace nk_test
